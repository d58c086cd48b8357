#!/usr/bin/python3
# A TCP relay on loopback that holds every piece of data for a fixed time before passing it on,
# in order: a server far away, for the SFTP tests. Writes the port it listens on to --port-file.
import argparse
import asyncio
import os
import time


async def carry(reader, writer, delay):
    queue = asyncio.Queue()

    async def send():
        while True:
            at, data = await queue.get()
            if data is None:
                writer.close()
                return
            wait = at + delay - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()

    sender = asyncio.ensure_future(send())
    while True:
        data = await reader.read(65536)
        await queue.put((time.monotonic(), data or None))
        if not data:
            break
    await sender


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--target-port", type=int, required=True)
    p.add_argument("--delay", type=float, required=True)
    p.add_argument("--port-file", required=True)
    a = p.parse_args()

    async def handle(client_reader, client_writer):
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", a.target_port)
        await asyncio.gather(carry(client_reader, server_writer, a.delay),
                             carry(server_reader, client_writer, a.delay),
                             return_exceptions=True)

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, a.port_file)
    async with server:
        await server.serve_forever()


asyncio.run(main())
