// The clock page: one tap records one punch (the buttons are switched off once the form goes),
// and an idle page reloads itself every few minutes so its form never expires, but never while
// a PIN is being typed.
(function () {
  var form = document.getElementById("clock-form");
  var pin = document.getElementById("pin");
  var sent = false;
  if (form) {
    form.addEventListener("submit", function (ev) {
      if (sent) { ev.preventDefault(); return; }
      sent = true;
      var chosen = ev.submitter;
      if (chosen && chosen.name) {
        // A switched-off button isn't posted, so its choice goes along as a hidden field.
        var kind = document.createElement("input");
        kind.type = "hidden"; kind.name = chosen.name; kind.value = chosen.value;
        form.appendChild(kind);
      }
      form.querySelectorAll("button").forEach(function (b) { b.disabled = true; });
    });
  }
  var last = Date.now();
  ["keydown", "input", "pointerdown"].forEach(function (t) {
    document.addEventListener(t, function () { last = Date.now(); });
  });
  setInterval(function () {
    var typing = pin && pin.value !== "";
    if (!sent && !typing && Date.now() - last > 4 * 60 * 1000) window.location.reload();
  }, 30 * 1000);
})();
