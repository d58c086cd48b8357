// Finalize locks a payroll for good, so its button asks once first, in a dialog holding the
// question the page was drawn with (the paychecks and the net pay the preview shows). "Yes,
// finalize" sends the form with the answer; Cancel, Escape or a click outside the dialog sends
// nothing. Without this script the form goes without the answer and the page asks instead.
(function () {
  'use strict';
  // Ticks of "Check this" are a review of the figures, not a change of them; nor is the tick
  // that pays with the tax table the figures were made with, nor the one that finalizes a payroll
  // changing W-2s already made.
  function changedSinceDrawn(form) {
    for (var i = 0; i < form.elements.length; i++) {
      var el = form.elements[i];
      var type = (el.type || '').toLowerCase();
      if (!el.name || el.disabled || /^review_/.test(el.name) || el.name === 'confirm_table' || el.name === 'confirm_w2') continue;
      if (type === 'hidden' || type === 'submit' || type === 'button') continue;
      if (type === 'checkbox' || type === 'radio') {
        if (el.checked !== el.defaultChecked) return true;
      } else if (el.tagName === 'SELECT') {
        // A list drawn with no option marked shows its first one.
        var drawn = 0;
        for (var j = 0; j < el.options.length; j++) if (el.options[j].defaultSelected) drawn = j;
        if (el.selectedIndex !== drawn) return true;
      } else if (el.value !== el.defaultValue) {
        return true;
      }
    }
    return false;
  }
  // A line's warnings are looked at when "I checked all of these" or every one of them is ticked.
  function untickedWarning(form) {
    var boxes = form.querySelectorAll('.check-this');
    for (var i = 0; i < boxes.length; i++) {
      var all = boxes[i].querySelector('input[name^=review_line_]');
      if (all && all.checked) continue;
      var acks = boxes[i].querySelectorAll('input[name^=review_ack_]');
      for (var j = 0; j < acks.length; j++) if (!acks[j].checked) return true;
    }
    return false;
  }

  function untickedChoice(form) {
    var ticks = form.querySelectorAll('input[name=confirm_table][data-needed], input[name=confirm_w2][data-needed]');
    for (var i = 0; i < ticks.length; i++) if (!ticks[i].checked) return true;
    return false;
  }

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
      // The question holds the figures the page was drawn with: when a box was changed since, or
      // a "Check this" warning is still unticked, the form goes as it is and the page says why
      // it can't be finalized yet, with nothing asked.
      // So does a payroll figured with another year's tax table, or changing W-2s already made,
      // whose tick isn't given.
      if (changedSinceDrawn(form) || untickedWarning(form) || untickedChoice(form)) return;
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
