// A form the program refused before its page read it (a box whose bytes were not text): each
// sentence goes beside its box, and what was typed into the form's other boxes goes back.
(function () {
  "use strict";
  function place() {
    var holder = document.getElementById("tw-refused-boxes");
    if (!holder) return;
    var kept;
    try { kept = JSON.parse(holder.getAttribute("data-kept")); } catch (e) { return; }
    if (!kept || !kept.boxes || !kept.fields) return;
    var form = null;
    Array.prototype.forEach.call(document.forms, function (f) {
      if (form) return;
      var path;
      try { path = new URL(f.getAttribute("action") || location.href, location.href).pathname; } catch (e) { return; }
      if (path !== kept.page) return;
      for (var i = 0; i < kept.boxes.length; i++)
        if (f.elements.namedItem(kept.boxes[i][0])) { form = f; return; }
      if (!form) form = f;
    });
    if (!form) return;
    var refused = {};
    kept.boxes.forEach(function (b) { refused[b[0]] = true; });
    var typed = ["text", "number", "email", "tel", "url", "search", "date", "month", "time"];
    kept.fields.forEach(function (pair) {
      var el = form.elements.namedItem(pair[0]);
      if (!el || !el.tagName) return; // a group of boxes of one name: left as drawn
      var tag = el.tagName.toLowerCase();
      var type = (el.getAttribute("type") || "text").toLowerCase();
      if ((tag === "input" && typed.indexOf(type) >= 0) || tag === "textarea") el.value = pair[1];
      else if (tag === "select" && !refused[pair[0]]) el.value = pair[1];
    });
    kept.boxes.forEach(function (b, i) {
      var el = form.elements.namedItem(b[0]);
      if (el && !el.tagName) el = el[0];
      if (!el || (el.getAttribute("type") || "").toLowerCase() === "hidden") return;
      var note = document.createElement("span");
      note.className = "field-error";
      note.id = "refused-box-" + i;
      note.textContent = b[1];
      el.setAttribute("aria-invalid", "true");
      var described = el.getAttribute("aria-describedby");
      el.setAttribute("aria-describedby", (described ? described + " " : "") + note.id);
      var label = el.closest("label");
      if (label) label.appendChild(note);
      else el.insertAdjacentElement("afterend", note);
    });
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", place);
  else place();
})();
