// Long forms (Company Setup, the employee page) lose what was typed when the user leaves without
// saving: the browser asks first while any box of such a form differs from what the page drew.
// Sending the form itself leaves without asking. A form drawn again after a refused save
// (data-unsaved-warning="refused") holds typed values that are not saved yet, so it asks from the
// start.
(function () {
  'use strict';
  var forms = Array.prototype.slice.call(document.querySelectorAll('form[data-unsaved-warning]'));
  if (!forms.length) return;
  var sending = null;

  function drawnIndex(select) {
    for (var i = 0; i < select.options.length; i++)
      if (select.options[i].defaultSelected) return i;
    return select.options.length ? 0 : -1;
  }

  function boxChanged(el) {
    if (!el.name || el.disabled) return false;
    var type = (el.type || '').toLowerCase();
    if (type === 'hidden' || type === 'submit' || type === 'button' || type === 'reset') return false;
    if (type === 'checkbox' || type === 'radio') return el.checked !== el.defaultChecked;
    if (el.tagName === 'SELECT') {
      if (el.multiple) {
        for (var i = 0; i < el.options.length; i++)
          if (el.options[i].selected !== el.options[i].defaultSelected) return true;
        return false;
      }
      return el.selectedIndex !== drawnIndex(el);
    }
    if (type === 'file') return el.files && el.files.length > 0;
    return el.value !== el.defaultValue;
  }

  function unsaved(form) {
    if (form.getAttribute('data-unsaved-warning') === 'refused') return true;
    for (var i = 0; i < form.elements.length; i++)
      if (boxChanged(form.elements[i])) return true;
    return false;
  }

  forms.forEach(function (form) {
    form.addEventListener('submit', function (ev) {
      // Another script may have cancelled the send; it then still counts as not sent.
      if (!ev.defaultPrevented) sending = form;
    });
  });

  window.addEventListener('beforeunload', function (ev) {
    for (var i = 0; i < forms.length; i++) {
      if (forms[i] === sending || !unsaved(forms[i])) continue;
      ev.preventDefault();
      ev.returnValue = '';
      return '';
    }
    return undefined;
  });
  // Back from the browser's page cache: nothing is being sent any more.
  window.addEventListener('pageshow', function () { sending = null; });
})();
