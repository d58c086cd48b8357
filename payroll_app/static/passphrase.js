// "Suggest a strong password": five words of wordlist.txt and a number from 10 to 99, drawn with
// the browser's cryptographic random source. Nothing is sent anywhere until the form is saved.
// Use: <button type="button" data-suggest-for="new_password,confirm_password">Suggest a strong password</button>
(function () {
  "use strict";
  var listPromise = null;
  var script = document.currentScript;
  var listUrl = script ? new URL("wordlist.txt", script.src).href : "wordlist.txt";

  function words() {
    if (!listPromise) {
      listPromise = fetch(listUrl, { credentials: "same-origin" })
        .then(function (r) { if (!r.ok) throw new Error("word list " + r.status); return r.text(); })
        .then(function (t) {
          return t.split("\n").map(function (w) { return w.trim(); }).filter(function (w) { return w; });
        })
        .catch(function (e) { listPromise = null; throw e; });
    }
    return listPromise;
  }

  // A uniform draw from 0 to n-1 by rejection, so no value is favoured.
  function uniform(n) {
    var limit = 4294967296 - (4294967296 % n);
    var buf = new Uint32Array(1);
    for (;;) {
      window.crypto.getRandomValues(buf);
      if (buf[0] < limit) return buf[0] % n;
    }
  }

  function suggest(list, nWords) {
    var parts = [];
    for (var i = 0; i < nWords; i++) {
      var w = list[uniform(list.length)].toLowerCase();
      parts.push(w.charAt(0).toUpperCase() + w.slice(1));
    }
    parts.push(String(10 + uniform(90)));
    return parts.join("-");
  }

  document.addEventListener("click", function (ev) {
    var button = ev.target.closest ? ev.target.closest("[data-suggest-for]") : null;
    if (!button) return;
    ev.preventDefault();
    words().then(function (list) {
      var phrase = suggest(list, 5);
      button.getAttribute("data-suggest-for").split(",").forEach(function (id) {
        var field = document.getElementById(id.trim());
        if (field) { field.value = phrase; field.type = "text"; }
      });
    });
  });
})();
