// An operator's settings: every field by section, settable fields edited in place and stored through
// the console (which runs `set`, with the value shown as the one expected, so that an edit made on a
// value that changed meanwhile is refused), kept up to date by the console's `settings` events.
'use strict';

(() => {
  const { el, clear, api, say, nav, live, userPath, flash } = LC;
  const query = LC.params();
  const user = query.get('user');
  const server = query.get('server');
  const message = document.getElementById('message');
  const holder = document.getElementById('sections');
  const filter = document.getElementById('filter');
  const announce = document.getElementById('announce');

  // field name -> {field (the last object the console gave), row, cells, editor (when open)}
  const rows = new Map();

  if (!user || !server) {
    nav('user.html');
    say(message, 'this page needs a user and a server: open it from the list of operators', 'error');
    return;
  }
  nav('user.html', { user, server });
  document.getElementById('title').textContent = 'Settings of ' + user + ' at ' + server;
  document.title = user + ' at ' + server + ' · localconfig console';

  const editable = (f) => f.settable && !f.locked;

  function valueText(value) {
    return value === '' ? el('span', { class: 'muted' }, '(empty)') : el('span', { class: 'text' }, value);
  }

  function marks(f) {
    const list = el('span', { class: 'marks' });
    if (f.locked) list.append(el('span', { class: 'mark locked', title: 'locked by the site policy' }, 'locked'));
    if (f.workstation) list.append(el('span', { class: 'mark workstation', title: 'kept per workstation' }, 'workstation'));
    if (!f.settable) list.append(el('span', { class: 'mark readonly', title: 'can be read, not set' }, 'read only'));
    if (f.differs) list.append(el('span', { class: 'mark differs', title: 'differs from the default' }, 'not default'));
    return list;
  }

  // The value cell when no editor is open.
  function showValue(entry, force) {
    const f = entry.field;
    // Left as it is when nothing it shows changed, so that a focused Edit button keeps the focus.
    const shown = JSON.stringify([f.value, editable(f)]);
    if (!force && entry.shown === shown) return;
    entry.shown = shown;
    const box = clear(entry.valueBox);
    box.append(el('span', { class: 'value' }, valueText(f.value)));
    if (editable(f)) {
      box.append(el('button', { type: 'button', class: 'edit', 'aria-label': 'Edit ' + f.field,
                                onclick: () => openEditor(entry) }, 'Edit'));
    }
  }

  function refreshRow(entry) {
    const f = entry.field;
    entry.row.classList.toggle('is-locked', f.locked);
    entry.row.classList.toggle('differs', f.differs);
    const described = JSON.stringify([f.default, f.locked, f.workstation, f.settable, f.differs]);
    if (entry.described !== described) {
      entry.described = described;
      clear(entry.defaultCell).append(valueText(f.default));
      clear(entry.marksCell).append(marks(f));
    }
    if (!entry.editor) showValue(entry);
  }

  function openEditor(entry) {
    const f = entry.field;
    if (!editable(f)) return;
    say(entry.note, '');
    const multiline = f.value.includes('\n');
    const input = multiline
      ? el('textarea', { rows: String(Math.min(8, f.value.split('\n').length + 1)) })
      : el('input', { type: 'text', list: f.type === 'bool' ? 'bool-values' : null,
                      inputmode: f.type === 'int' ? 'numeric' : null });
    input.value = f.value;
    input.setAttribute('aria-label', 'New value of ' + f.field);
    input.setAttribute('spellcheck', 'false');
    input.setAttribute('autocomplete', 'off');
    input.classList.add('editor');
    // The value the user saw: the console refuses the change when the field holds another by then.
    entry.editor = { input, expected: f.value };
    const save = el('button', { type: 'button', class: 'save', onclick: () => store(entry) }, 'Save');
    const cancel = el('button', { type: 'button', class: 'cancel', onclick: () => closeEditor(entry, true) }, 'Cancel');
    save.setAttribute('aria-label', 'Save ' + f.field);
    cancel.setAttribute('aria-label', 'Cancel editing ' + f.field);
    entry.editor.buttons = [save, cancel];
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        closeEditor(entry, true);
      } else if (event.key === 'Enter' && (!multiline || event.ctrlKey)) {
        event.preventDefault();
        store(entry);
      }
    });
    entry.shown = null;
    clear(entry.valueBox).append(el('span', { class: 'edit-box' }, input, save, cancel));
    input.focus();
    input.select();
  }

  function closeEditor(entry, focus) {
    entry.editor = null;
    showValue(entry, true);
    if (focus) {
      const button = entry.valueBox.querySelector('button.edit');
      if (button) button.focus();
    }
  }

  async function store(entry) {
    const editor = entry.editor;
    if (!editor || editor.busy) return;
    const field = entry.field.field;
    const value = editor.input.value;
    editor.busy = true;
    editor.input.readOnly = true;
    editor.buttons.forEach((b) => { b.disabled = true; });
    say(entry.note, 'saving…', 'info');
    const answer = await api('PUT', userPath(user, server, 'settings'),
      { changes: [{ field, value, expected: editor.expected }] });
    const settings = answer.data && answer.data.settings;
    if (answer.ok) {
      closeEditor(entry, true);
      if (settings) apply(settings, [field]);
      const lines = (answer.data && answer.data.lines) || [];
      say(entry.note, lines.length ? ['Saved.'].concat(lines) : 'Saved.', 'ok');
      announce.textContent = field + ' saved';
    } else if (answer.status === 409) {
      // Changed meanwhile: nothing was stored; show what it holds now, and let the user decide again.
      closeEditor(entry, true);
      if (settings) apply(settings, [field]);
      say(entry.note, answer.error, 'error');
    } else {
      editor.busy = false;
      editor.input.readOnly = false;
      editor.buttons.forEach((b) => { b.disabled = false; });
      say(entry.note, answer.error, 'error');
      editor.input.focus();
    }
  }

  function build(settings) {
    clear(holder);
    rows.clear();
    settings.sections.forEach((section, index) => {
      const titleId = 'section-' + index;
      const body = el('tbody');
      for (const f of section.fields) {
        const entry = { field: f };
        entry.valueBox = el('div', { class: 'value-box' });
        entry.note = el('p', { class: 'message', role: 'status', hidden: true });
        entry.defaultCell = el('td', { 'data-label': 'Default', class: 'default' });
        entry.marksCell = el('td', { 'data-label': 'Marks' });
        entry.row = el('tr', { 'data-field': f.field },
          el('th', { scope: 'row', 'data-label': 'Field', title: f.field }, f.name),
          el('td', { 'data-label': 'Type' }, el('code', {}, f.type)),
          el('td', { 'data-label': 'Value', class: 'current' }, entry.valueBox, entry.note),
          entry.defaultCell,
          entry.marksCell);
        rows.set(f.field, entry);
        refreshRow(entry);
        body.append(entry.row);
      }
      holder.append(el('section', { class: 'section', 'aria-labelledby': titleId, 'data-section': section.name },
        el('h2', { id: titleId }, section.name),
        el('div', { class: 'table-wrap' },
          el('table', { class: 'fields reflow' },
            el('thead', {}, el('tr', {},
              ['Field', 'Type', 'Value', 'Default', 'Marks'].map((t) => el('th', { scope: 'col' }, t)))),
            body))));
    });
    holder.append(el('datalist', { id: 'bool-values' }, el('option', { value: 'true' }), el('option', { value: 'false' })));
    applyFilter();
  }

  // Takes the settings the console gave; highlights the fields named in `changed` and any whose
  // value differs from the one shown.
  function apply(settings, changed) {
    if (!settings || !Array.isArray(settings.sections)) return;
    const names = settings.sections.flatMap((s) => s.fields.map((f) => f.field));
    if (names.length !== rows.size || names.some((n) => !rows.has(n))) {
      build(settings);
      return;
    }
    const highlight = new Set(changed || []);
    const moved = [];
    for (const section of settings.sections) {
      for (const f of section.fields) {
        const entry = rows.get(f.field);
        const before = entry.field;
        const differs = before.value !== f.value || before.locked !== f.locked || before.default !== f.default;
        entry.field = f;
        if (differs) highlight.add(f.field);
        if (!editable(f) && entry.editor) {
          entry.editor = null;
          say(entry.note, 'it can no longer be edited: it is locked now', 'info');
        }
        refreshRow(entry);
        // While its own change is being stored, the feed may tell of that change before the answer.
        if (entry.editor && !entry.editor.busy && before.value !== f.value && f.value !== entry.editor.expected) {
          say(entry.note, 'changed meanwhile: it is now ' + (f.value === '' ? '(empty)' : f.value), 'info');
        }
        if (highlight.has(f.field)) {
          flash(entry.row);
          if (differs) moved.push(f.field);
        }
      }
    }
    if (moved.length) announce.textContent = 'changed: ' + moved.join(', ');
  }

  function applyFilter() {
    const words = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
    for (const section of holder.querySelectorAll('section.section')) {
      let shown = 0;
      for (const row of section.querySelectorAll('tbody tr')) {
        const f = rows.get(row.dataset.field).field;
        const hay = (f.field + ' ' + f.value + ' ' + f.type).toLowerCase();
        const show = words.every((w) => hay.includes(w));
        row.hidden = !show;
        if (show) shown++;
      }
      section.hidden = shown === 0;
    }
  }

  filter.addEventListener('input', applyFilter);

  (async () => {
    const answer = await api('GET', userPath(user, server, 'settings'));
    if (!answer.ok || !answer.data || !Array.isArray(answer.data.sections)) {
      say(message, answer.error || 'the console gave no settings', 'error');
      return;
    }
    build(answer.data);
    const events = 'api/events?' + new URLSearchParams({ user, server }).toString();
    live(events, ['settings'], (name, data) => {
      if (data.settings) apply(data.settings, data.changed || []);
    }, document.getElementById('live'));
  })();
})();
