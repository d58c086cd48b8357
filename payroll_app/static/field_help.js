// The "?" buttons beside form fields. A press opens the field's help; a second press, Escape, or a
// click or focus anywhere else closes it. One help is open at a time. A box whose meaning depends
// on another field (data-tipfrom names that field, data-tippick maps its values to help names)
// shows the help that fits the choice and is described by it.
(function () {
  'use strict';

  let open = null; // the button whose help is showing

  function popOf(button) {
    return document.getElementById(button.getAttribute('aria-controls'));
  }

  // The help is placed against the window, not the box it sits in, so a table that scrolls
  // sideways or a card's edge never cuts it off; near the window's edge it opens inward.
  function place(button, pop) {
    const b = button.getBoundingClientRect();
    const gap = 4;
    const edge = 8;
    pop.style.position = 'fixed';
    pop.style.top = `${b.bottom + gap}px`;
    pop.style.left = '0px';
    const width = pop.offsetWidth;
    const height = pop.offsetHeight;
    const right = document.documentElement.clientWidth - edge;
    pop.style.left = `${Math.max(edge, Math.min(b.left, right - width))}px`;
    if (b.bottom + gap + height > window.innerHeight - edge && b.top - gap - height >= edge)
      pop.style.top = `${b.top - gap - height}px`;
  }

  function close(returnFocus) {
    if (!open) return;
    const button = open;
    const pop = popOf(button);
    open = null;
    button.setAttribute('aria-expanded', 'false');
    if (pop) {
      pop.hidden = true;
      pop.style.position = '';
      pop.style.top = '';
      pop.style.left = '';
    }
    if (returnFocus) button.focus();
  }

  function show(button) {
    close(false);
    const pop = popOf(button);
    if (!pop) return;
    pop.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    open = button;
    place(button, pop);
  }

  // The open help follows its button when the page or a box inside it scrolls.
  function keepPlaced() {
    if (!open) return;
    const pop = popOf(open);
    if (pop) place(open, pop);
  }
  window.addEventListener('scroll', keepPlaced, true);
  window.addEventListener('resize', keepPlaced);

  document.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;
    const button = target.closest('button.tip');
    if (button) {
      // Inside a label the press must not tick or focus the field.
      e.preventDefault();
      if (open === button) close(false);
      else show(button);
      return;
    }
    if (target.closest('.tip-pop')) {
      // Reading the help inside a label must not tick the box either; its link still opens.
      if (!target.closest('a')) e.preventDefault();
      return;
    }
    close(false);
  });

  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !open) return;
    const wrap = open.closest('.tipwrap');
    close(Boolean(wrap && wrap.contains(document.activeElement)));
    e.preventDefault();
  });

  document.addEventListener('focusin', (e) => {
    if (!open) return;
    const wrap = open.closest('.tipwrap');
    if (wrap && !wrap.contains(e.target)) close(false);
  });

  // Variants: the help shown beside `control` follows the field it names.
  function pickMap(control) {
    const map = {};
    for (const pair of (control.dataset.tippick || '').split(/\s+/)) {
      const at = pair.indexOf('=');
      if (at > 0) map[pair.slice(0, at)] = pair.slice(at + 1);
    }
    return map;
  }

  function variantsOf(control) {
    const names = (control.dataset.tipvariants || '').split(/\s+/).filter(Boolean);
    const scope = control.parentElement || control.form;
    if (!scope) return [];
    return Array.from(scope.querySelectorAll('.tipvar'))
      .filter((w) => names.includes(w.dataset.variant));
  }

  function follow(control) {
    const form = control.form;
    const from = form && form.elements.namedItem(control.dataset.tipfrom);
    if (!from || typeof from.value !== 'string') return;
    const chosen = pickMap(control)[from.value];
    if (!chosen) return;
    const wrappers = variantsOf(control);
    if (!wrappers.some((w) => w.dataset.variant === chosen)) return;
    for (const w of wrappers) {
      const on = w.dataset.variant === chosen;
      if (!on && open && w.contains(open)) close(false);
      w.hidden = !on;
      if (on) control.setAttribute('aria-describedby', w.dataset.tipid);
    }
  }

  function wire() {
    for (const control of document.querySelectorAll('[data-tipvariants][data-tipfrom]')) {
      if (!control.form) continue;
      control.form.addEventListener('change', (e) => {
        if (e.target && e.target.name === control.dataset.tipfrom) follow(control);
      });
      follow(control);
    }
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
