// Finalize locks a payroll for good, so its button asks once first, in a dialog holding the
// question the page was drawn with (the paychecks and the net pay the preview shows). "Yes,
// finalize" sends the form with the answer; Cancel, Escape or a click outside the dialog sends
// nothing. Without this script the form goes without the answer and the page asks instead.
(function () {
  'use strict';
  var buttons = document.querySelectorAll('button[data-confirm-dialog]');
  Array.prototype.forEach.call(buttons, function (button) {
    var form = button.form;
    var dialog = document.getElementById(button.getAttribute('data-confirm-dialog'));
    if (!form || !dialog || typeof dialog.showModal !== 'function') return;
    var answer = form.querySelector('input[type=hidden][name="' + button.getAttribute('data-confirm-field') + '"]');
    var yes = dialog.querySelector('[data-answer=yes]');
    var no = dialog.querySelector('[data-answer=no]');
    if (!answer || !yes || !no) return;

    form.addEventListener('submit', function (ev) {
      if (ev.submitter !== button || answer.value === '1') return;
      ev.preventDefault();
      dialog.showModal();
      no.focus(); // Enter on an opened question leaves the payroll as it is
    });
    yes.addEventListener('click', function () {
      answer.value = '1';
      dialog.close();
      if (form.requestSubmit) form.requestSubmit(button); else button.click();
    });
    no.addEventListener('click', function () { dialog.close(); });
    // A click on the backdrop lands on the dialog itself, outside its box.
    dialog.addEventListener('click', function (ev) {
      if (ev.target !== dialog) return;
      var box = dialog.getBoundingClientRect();
      if (ev.clientX < box.left || ev.clientX > box.right || ev.clientY < box.top || ev.clientY > box.bottom)
        dialog.close();
    });
    dialog.addEventListener('close', function () { if (answer.value !== '1') button.focus(); });
    // Back from the browser's page cache: the answer was for the page that was sent.
    window.addEventListener('pageshow', function () { answer.value = ''; });
  });
})();
