// A host for one of the viewer's tools in Node.js, as the real one's type says
// (web/viewer/host.js): it does nothing of a preview's, but keeps what the tool asks of it (each
// call, in `calls`), what the tool added (its tools and panels, keys, sayings, columns, marks,
// selection) and what the record keeps, and answers as the test sets it (`state`). emit() plays
// the preview's events to the tool.

// `recording`: { name, channels, frequency, frames }; `state`: what the host answers with.
export function fakeHost(recording, state = {}) {
  const fake = {
    calls: [],
    tools: [],
    panels: [],
    keys: {},
    sayings: [],
    columns: [],
    marks: {},
    selection: null,
    record: { ...(state.record ?? {}) },
    listeners: {},
    state: {
      bounds: { first: 0, last: recording.frames },
      cursor: null,
      shown: Array.from({ length: recording.channels }, (_, channel) => channel),
      ranges: true,
      keeps: true,
      ...state,
    },
    emit(type, detail) {
      for (const listener of fake.listeners[type] ?? []) listener(detail);
    },
    // The key `key` pressed with the drawing focused.
    press(key) {
      fake.keys[key]();
    },
  };
  const call = (name, ...args) => fake.calls.push([name, ...args]);
  const rescale = (name) => (...args) => {
    call(name, ...args);
    return fake.state.ranges;
  };
  fake.host = {
    recording: Object.freeze({ ...recording }),
    bounds: () => fake.state.bounds,
    setView: (first, last) => call('setView', first, last),
    centre: (frame) => call('centre', frame),
    cursorFrame: () => fake.state.cursor,
    cursorFrames: () => (fake.state.cursor === null ? null : { from: fake.state.cursor, to: fake.state.cursor + 1 }),
    samplesAt: async (frame) => {
      call('samplesAt', frame);
      return Array.from({ length: recording.channels }, (_, channel) => fake.state.sample(frame, channel));
    },
    shownChannels: () => fake.state.shown,
    zoomBands: rescale('zoomBands'),
    moveBands: rescale('moveBands'),
    fitBands: rescale('fitBands'),
    wholeBands: rescale('wholeBands'),
    bandRangeWords: (channel) => 'range of ' + (channel + 1),
    setUnits: (channels, factor, unit) => {
      call('setUnits', channels, factor, unit);
      return fake.state.unitsProblem ?? '';
    },
    unitsOf: (channel) => fake.state.units?.[channel] ?? null,
    describeUnits: (channel) => fake.state.units?.[channel] ? fake.state.units[channel].factor + ' ' + fake.state.units[channel].unit : '',
    formatValue: (channel, value) => value + ' u' + (channel + 1),
    setBandHeight: (mode) => call('setBandHeight', mode),
    revealChannel: (channel) => {
      call('revealChannel', channel);
      return fake.state.shown.includes(channel);
    },
    focus: () => call('focus'),
    addColumns: (columns) => {
      const added = { columns, rows: null };
      fake.columns.push(added);
      return { show: (rows) => { added.rows = rows; } };
    },
    addTools: (node) => fake.tools.push(node),
    addPanel: (node) => fake.panels.push(node),
    addKey: (key, action) => { fake.keys[key] = action; },
    addSaying: (say) => fake.sayings.push(say),
    showMarks: (tool, marks) => { fake.marks[tool] = marks; },
    showSelection: (range) => { fake.selection = range; },
    drawing: () => fake.state.drawing ?? null,
    kept: (kind) => fake.record[kind],
    keep: (kind, value) => {
      if (!fake.state.keeps) return false;
      fake.record[kind] = value;
      return true;
    },
    on: (type, listener) => {
      (fake.listeners[type] ??= []).push(listener);
    },
  };
  return fake;
}
