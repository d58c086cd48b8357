// The sick time calculator of the employee page: asks the page's calculator for the hours left
// and shows its working in place, then offers the result as the answer.
(function () {
  "use strict";
  var form = document.getElementById("sick-left-calc");
  if (!form) return;
  var list = document.getElementById("sick-left-steps");
  var button = document.getElementById("sick-left-work");
  function typed(id) {
    var box = document.getElementById(id);
    return box ? box.value : "";
  }
  button.addEventListener("click", function () {
    var query = new URLSearchParams({
      hours: typed("calc-hours"),
      carry: typed("calc-carry"),
      used: typed("calc-used")
    }).toString();
    fetch(form.getAttribute("data-url") + "?" + query, { credentials: "same-origin" })
      .then(function (reply) { return reply.json(); })
      .then(function (answer) {
        list.textContent = "";
        var lines = answer.error ? [answer.error] : answer.steps;
        lines.forEach(function (line) {
          var item = document.createElement("li");
          item.textContent = line;
          list.appendChild(item);
        });
        if (!answer.error) {
          var left = document.getElementById("sick-left-hours");
          if (left) left.value = answer.left;
          var used = document.getElementById("sick-used-before");
          var typed = document.getElementById("calc-used");
          if (used && typed && typed.value) used.value = typed.value;
        }
      })
      .catch(function () {
        list.textContent = "";
        var item = document.createElement("li");
        item.textContent = "The calculator didn't answer. Try again.";
        list.appendChild(item);
      });
  });
})();
