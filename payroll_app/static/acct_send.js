// A Send to my accountant button that asks first (the zip is the first choice and the reminder
// is on, or the file can go only zipped) opens the page's dialog instead of the confirm page:
// the file locked on its own or the encrypted zip. Ticking "Don't show this reminder again"
// turns the reminder off at once; the buttons send at once from the next page on. Without this
// script the button posts to the confirm page, which offers the same choice.
(function () {
  'use strict';
  var dialog = document.getElementById('acct-send-dialog');
  if (!dialog || typeof dialog.showModal !== 'function') return;
  var form = dialog.querySelector('form');
  var own = dialog.querySelector('[data-acct-own]');
  var word = dialog.querySelector('[data-acct-word]');
  var text = dialog.querySelector('[data-acct-text]');
  var remind = dialog.querySelector('[data-acct-remind]');
  var dontshow = dialog.querySelector('[data-acct-dontshow]');
  var cancel = dialog.querySelector('[data-acct-cancel]');

  function field(f, name) { return f.querySelector('input[name="' + name + '"]'); }

  Array.prototype.forEach.call(document.querySelectorAll('form[data-acct-ask]'), function (button) {
    button.addEventListener('submit', function (ev) {
      ev.preventDefault();
      field(form, 'doc_url').value = field(button, 'doc_url').value;
      field(form, 'back').value = field(button, 'back').value;
      var zipOnly = button.getAttribute('data-acct-kind') === 'zip_only';
      own.hidden = zipOnly;
      own.value = button.getAttribute('data-acct-kind');
      word.textContent = button.getAttribute('data-acct-word');
      text.textContent = button.getAttribute('data-acct-text');
      remind.hidden = button.getAttribute('data-acct-remind') !== '1';
      dontshow.checked = false;
      dialog.showModal();
      (zipOnly ? dialog.querySelector('[data-acct-zip]') : own).focus();
    });
  });

  dontshow.addEventListener('change', function () {
    if (!dontshow.checked) return;
    var token = field(form, 'csrf_token');
    // The company the page was drawn for goes with it, as in every form.
    var drawn = field(form, 'drawn_company');
    // A refusal (another company, an expired form, a role) comes back as JSON with its
    // sentence, said beside the box, which is ticked off again.
    var said = function (text) {
      var box = dontshow.closest('p');
      var s = box.querySelector('.field-error');
      if (!s) { s = document.createElement('span'); s.className = 'field-error'; s.setAttribute('role', 'alert'); box.appendChild(s); }
      s.textContent = text;
      dontshow.checked = false;
    };
    fetch(form.getAttribute('data-reminder-href'), {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Accept': 'application/json' },
      body: 'csrf_token=' + encodeURIComponent(token ? token.value : '') +
        (drawn ? '&drawn_company=' + encodeURIComponent(drawn.value) : '')
    }).then(function (r) { return r.json(); })
      .then(function (j) { if (!j || !j.ok) said((j && j.error) || 'The reminder was not turned off. Reload the page and try again.'); })
      .catch(function () { /* the send carries the tick as well */ });
  });
  cancel.addEventListener('click', function () { dialog.close(); });
})();
