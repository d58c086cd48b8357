// Long forms (Company Setup, a new employee) show what a first payroll needs and fold the rest
// under headings that open (<details class="fold">). A folded box is never out of reach: its fold
// opens when a box inside was refused, when the browser stops a send at a box inside, and when a
// link of the page leads into it.
(function () {
  'use strict';

  function openAround(el) {
    var opened = false;
    for (var d = el && el.closest('details'); d; d = d.parentElement && d.parentElement.closest('details')) {
      if (!d.open) {
        d.open = true;
        opened = true;
      }
    }
    return opened;
  }

  // a refused save: every fold holding a marked box or its sentence opens
  document.querySelectorAll('form [aria-invalid="true"], form .bad, form .field-error').forEach(openAround);

  // the browser's own check of a box (a required name, an e-mail address) before sending
  document.addEventListener('invalid', function (ev) { openAround(ev.target); }, true);

  function toTarget() {
    if (location.hash.length < 2) return;
    var el = document.getElementById(decodeURIComponent(location.hash.slice(1)));
    if (!el) return;
    var opened = el.tagName === 'DETAILS' && !el.open;
    if (opened) el.open = true;
    if (openAround(el) || opened) el.scrollIntoView();
  }
  toTarget();
  window.addEventListener('hashchange', toTarget);
})();
