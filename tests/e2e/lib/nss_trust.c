/* Makes a browser's certificate database (the one Chromium on Linux reads from
 * $HOME/.pki/nssdb) that trusts one certificate authority, given as a DER file, for web sites:
 * what an office computer's user does once by installing the office certificate.
 * Usage: nss_trust <database folder> <certificate.der>; exit code 0 when done. */
#include <cert.h>
#include <certdb.h>
#include <nss.h>
#include <pk11pub.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    FILE* f = fopen(argv[2], "rb");
    if (!f)
        return 3;
    static unsigned char der[65536];
    const size_t n = fread(der, 1, sizeof der, f);
    fclose(f);
    if (n == 0 || n == sizeof der)
        return 3;
    char where[4096];
    snprintf(where, sizeof where, "sql:%s", argv[1]);
    if (NSS_InitReadWrite(where) != SECSuccess)
        return 4;
    PK11SlotInfo* slot = PK11_GetInternalKeySlot();
    if (PK11_NeedUserInit(slot))
        PK11_InitPin(slot, "", "");
    SECItem item = {siBuffer, der, (unsigned int)n};
    CERTCertificate* cert =
        CERT_NewTempCertificate(CERT_GetDefaultCertDB(), &item, NULL, PR_FALSE, PR_TRUE);
    if (!cert)
        return 5;
    if (PK11_ImportCert(slot, cert, CK_INVALID_HANDLE, "Tallyworth office", PR_FALSE) !=
        SECSuccess)
        return 6;
    CERTCertTrust trust;
    if (CERT_DecodeTrustString(&trust, "C,,") != SECSuccess ||
        CERT_ChangeCertTrust(CERT_GetDefaultCertDB(), cert, &trust) != SECSuccess)
        return 7;
    CERT_DestroyCertificate(cert);
    PK11_FreeSlot(slot);
    return NSS_Shutdown() == SECSuccess ? 0 : 8;
}
