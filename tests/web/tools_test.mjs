// The viewer's tools, each over a fake host (fake-host.mjs) in Node.js: what a tool asks of its
// host and what it says, for its main paths, as a person uses it (fields typed, buttons
// clicked, keys pressed, the preview's events played). Times are worked out here from the
// frequency: at 250 Hz a frame is 4 ms.
//
//   node --test tests/web/tools_test.mjs          (CTest web_tools)
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { announcements, fieldIn, find, installDocument, labelled, type } from './fake-dom.mjs';
import { fakeHost } from './fake-host.mjs';
import { AmplitudeTool } from '../../web/viewer/tools/amplitude.js';
import { BandsTool } from '../../web/viewer/tools/bands.js';
import { GoToTool } from '../../web/viewer/tools/goto.js';
import { MarkerTool } from '../../web/viewer/tools/markers.js';
import { MeasureTool } from '../../web/viewer/tools/measure.js';
import { PictureTool } from '../../web/viewer/tools/picture.js';
import { StretchTool } from '../../web/viewer/tools/stretch.js';

const recording = { name: 'rec.sig', channels: 3, frequency: 250, frames: 7500 };

beforeEach(() => installDocument());

// What a tool says in its status line.
const says = (root) => [...root.descendants()].find((node) => node.getAttribute('role') === 'status').textContent;
const submit = (root, label) => find(root, 'button', label).click();

describe('going to a moment', () => {
  test('a typed time goes there; one past the end, or not a time, is said so', () => {
    const fake = fakeHost(recording);
    new GoToTool(fake.host);
    const [group] = fake.tools;
    type(fieldIn(group, 'Go to'), '0:00:01.000');
    submit(group, 'Go');
    assert.deepEqual(fake.calls, [['centre', 250]]);
    assert.equal(says(group), 'Showing 0:00:01.000 (frame 250), the cursor on it.');
    type(fieldIn(group, 'Go to'), '#7500');
    submit(group, 'Go');
    assert.equal(says(group), 'Not shown: the recording\'s frames are 0 to 7,499.');
    type(fieldIn(group, 'Go to'), 'soon');
    submit(group, 'Go');
    assert.equal(says(group), 'Not shown: that is not a time such as 0:01:30.250 or a frame such as #7500.');
    assert.equal(fake.calls.length, 1);
  });

  test('the view typed as a start and an end is shown; each new view fills the fields', () => {
    const fake = fakeHost(recording);
    new GoToTool(fake.host);
    const [group] = fake.tools;
    fake.emit('view', { first: 250, last: 500 });
    assert.deepEqual([fieldIn(group, 'Show').value, fieldIn(group, 'to').value], ['0:00:01.000', '0:00:02.000']);
    type(fieldIn(group, 'Show'), '2');
    type(fieldIn(group, 'to'), '#1000');
    submit(group, 'Show');
    assert.deepEqual(fake.calls, [['setView', 500, 1000]]);
    type(fieldIn(group, 'to'), '1');
    submit(group, 'Show');
    assert.equal(says(group), 'Not shown: the end comes before the start, or at it.');
  });
});

describe('bands', () => {
  test('the height kept is set at once, and one chosen is set and kept', () => {
    const fake = fakeHost(recording);
    const kept = [];
    new BandsTool(fake.host, { height: 'tall', onHeight: (mode) => kept.push(mode) });
    const select = fieldIn(fake.tools[0], 'Bands');
    select.value = 'compact';
    select.dispatchEvent(new Event('change'));
    assert.deepEqual(fake.calls, [['setBandHeight', 'tall'], ['setBandHeight', 'compact']]);
    assert.deepEqual(kept, ['compact']);
  });

  test('a channel gone to by its number, or refused', () => {
    const fake = fakeHost(recording, { shown: [0, 2] });
    new BandsTool(fake.host);
    const [group] = fake.tools;
    const goTo = (number) => {
      type(fieldIn(group, 'Channel'), number);
      submit(group, 'Go');
      return says(group);
    };
    assert.equal(goTo('4'), 'No channel 4: the channels are 1 to 3.');
    assert.equal(goTo('2'), 'Channel 2 is hidden: show it in the channel table.');
    assert.equal(goTo('3'), 'Channel 3\'s band is in sight.');
    assert.deepEqual(fake.calls.filter(([name]) => name === 'revealChannel'), [['revealChannel', 1], ['revealChannel', 2]]);
  });
});

describe('measuring', () => {
  const sample = (frame, channel) => frame * 10 + channel;

  test('A picked, B the cursor: the difference said, and each channel at A, at B and B − A in its columns', async () => {
    const fake = fakeHost(recording, { cursor: 15, sample });
    new MeasureTool(fake.host);
    assert.deepEqual(fake.columns.map(({ columns }) => columns), [[['a', 'At A'], ['b', 'At B'], ['difference', 'B − A']]]);
    fake.emit('pick', { frame: 10 });
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(fake.marks.measure, [{ frame: 10, label: 'A', kind: 'a' }, { frame: 15, label: 'B', kind: 'b' }]);
    assert.ok(announcements().includes('Cursor A at 0:00:00.040 (frame 10).'));
    assert.equal(find(fake.tools[0], 'p', 'A:').textContent,
      'A: 0:00:00.040 (frame 10); B: 0:00:00.060 (frame 15); B − A: 0.020 s (5 frames), 50 Hz');
    assert.deepEqual(fake.columns[0].rows, [0, 1, 2].map((channel) => ({
      a: sample(10, channel) + ' u' + (channel + 1), b: sample(15, channel) + ' u' + (channel + 1), difference: '50 u' + (channel + 1),
    })));
    assert.deepEqual(fake.sayings.map((say) => say()), ['B − A: 0.020 s (5 frames), 50 Hz']);
    fake.state.cursor = 9;
    assert.equal(fake.sayings[0](), 'B − A: −0.004 s (−1 frame), 250 Hz');
    fake.emit('cursor');
    assert.deepEqual(fake.marks.measure, [{ frame: 10, label: 'A', kind: 'a' }, { frame: 9, label: 'B', kind: 'b' }]);
  });

  test('A set at the cursor by its key, then cleared', async () => {
    const fake = fakeHost(recording, { sample });
    new MeasureTool(fake.host);
    fake.press('a');
    assert.ok(announcements().includes('No cursor yet: point at the drawing, or focus it, first.'));
    fake.state.cursor = 7500 - 1;
    fake.press('a');
    assert.deepEqual(fake.marks.measure, [{ frame: 7499, label: 'A', kind: 'a' }, { frame: 7499, label: 'B', kind: 'b' }]);
    find(fake.tools[0], 'button', 'Clear A').click();
    assert.deepEqual(fake.marks.measure, []);
    assert.equal(fake.columns[0].rows, null);
    assert.ok(announcements().includes('Cursor A cleared.'));
  });
});

describe('amplitude and units', () => {
  test('the bands changed through the host, and what the first chosen band shows said', () => {
    const fake = fakeHost(recording, { shown: [1, 2] });
    new AmplitudeTool(fake.host);
    const [panel] = fake.panels;
    find(panel, 'button', 'Taller').click();
    assert.equal(says(panel), 'The bands of every shown channel show range of 2 (channel 2).');
    find(panel, 'button', 'Down').click();
    const select = fieldIn(panel, 'Of');
    select.value = '0';
    select.dispatchEvent(new Event('change'));
    const follow = fieldIn(panel, 'Fit every view');
    follow.checked = true;
    follow.dispatchEvent(new Event('change'));
    assert.equal(says(panel), 'The bands of channel 1 show range of 1.');
    assert.deepEqual(fake.calls, [['zoomBands', [1, 2], 2], ['moveBands', [1, 2], -0.25], ['fitBands', [0], true]]);
  });

  test('before the ranges are known, nothing changes and it says so', () => {
    const fake = fakeHost(recording, { ranges: false });
    new AmplitudeTool(fake.host);
    find(fake.panels[0], 'button', 'Whole recording').click();
    assert.equal(says(fake.panels[0]), 'Not yet: the preview is still being drawn.');
  });

  test('units set for the channel chosen, refused, and shown when it is chosen', () => {
    const fake = fakeHost(recording, { units: { 1: { factor: '0.5', unit: 'µV' } } });
    new AmplitudeTool(fake.host);
    const [panel] = fake.panels;
    const select = fieldIn(panel, 'Of');
    select.value = '1';
    select.dispatchEvent(new Event('change'));
    assert.deepEqual([fieldIn(panel, 'One sample unit is').value, fieldIn(panel, 'Unit').value], ['0.5', 'µV']);
    submit(panel, 'Set units');
    assert.deepEqual(fake.calls, [['setUnits', [1], '0.5', 'µV']]);
    assert.equal(says(panel), 'One sample unit of channel 2 is 0.5 µV.');
    fake.state.unitsProblem = 'the factor is not a number other than 0';
    submit(panel, 'Set units');
    assert.equal(says(panel), 'Units not set: the factor is not a number other than 0.');
  });
});

describe('the stretch', () => {
  test('swept, tinted and said; exported with the channels shown, the buttons off meanwhile', async () => {
    const fake = fakeHost(recording, { shown: [0, 2] });
    const exported = [];
    let finish;
    new StretchTool(fake.host, [{ name: 'wav', label: 'WAV' }, { name: 'sig', label: '.sig' }], (...args) => {
      exported.push(args);
      return new Promise((resolve) => {
        finish = resolve;
      });
    });
    const [panel] = fake.panels;
    fake.emit('sweep', { first: 250, last: 500 });
    assert.deepEqual(fake.selection, { first: 250, last: 500 });
    assert.equal(says(panel), 'Selected 0:00:01.000 to 0:00:02.000 (250 frames, 1.000 s).');
    const wav = find(panel, 'button', 'Export as WAV');
    wav.click();
    assert.deepEqual(exported, [['wav', { first: 250, last: 500 }, [0, 2]]]);
    assert.ok(wav.disabled && find(panel, 'button', 'Export as .sig').disabled);
    finish();
    await new Promise((resolve) => setImmediate(resolve));
    assert.ok(!wav.disabled);
    fake.press('Escape');
    assert.equal(fake.selection, null);
    assert.equal(says(panel), 'No stretch selected.');
  });

  test('typed, and marked at the cursor by [ and ] in either order', () => {
    const fake = fakeHost(recording, { cursor: 100 });
    new StretchTool(fake.host, [], async () => {});
    const [panel] = fake.panels;
    fake.press(']');
    fake.state.cursor = 40;
    fake.press('[');
    assert.deepEqual(fake.selection, { first: 40, last: 101 });
    fake.state.cursor = 200;
    fake.press('[');
    assert.deepEqual(fake.selection, { first: 100, last: 201 });
    type(fieldIn(panel, 'From'), '0:00:04.000');
    type(fieldIn(panel, 'to'), '0:00:30.001');
    submit(panel, 'Select');
    assert.deepEqual(fake.selection, { first: 1000, last: 7500 });
    find(panel, 'button', 'Show the stretch').click();
    assert.deepEqual(fake.calls, [['setView', 1000, 7500]]);
  });
});

describe('markers', () => {
  const stretch = () => {
    const selected = [];
    return { selected, select: (first, last) => selected.push([first, last]) };
  };
  const rows = (panel) => find(panel, 'table', 'Markers').tBodies[0].rows.map((row) => [row.children[0].textContent,
    row.children[1].children[0].value]);

  test('added at the cursor by M and by the button, kept in the record, drawn and listed by time', () => {
    const fake = fakeHost(recording, { cursor: 500 });
    new MarkerTool(fake.host, stretch(), async () => {});
    const [panel] = fake.panels;
    fake.press('m');
    fake.state.cursor = 5;
    type(fieldIn(panel, 'Label'), 'onset, "P"');
    submit(panel, 'Add at the cursor');
    assert.equal(says(panel), 'Added "onset, "P"" at 0:00:00.020 (frame 5).');
    assert.deepEqual(fake.record.markers, [[5, 'onset, "P"'], [500, 'Marker 1']]);
    assert.deepEqual(fake.marks.markers, [{ frame: 5, label: 'onset, "P"', kind: 'marker' }, { frame: 500, label: 'Marker 1', kind: 'marker' }]);
    assert.deepEqual(rows(panel), [['0:00:00.020 (frame 5)', 'onset, "P"'], ['0:00:02.000 (frame 500)', 'Marker 1']]);
    type(fieldIn(panel, 'Label'), 'onset, "P"');
    submit(panel, 'Add at the cursor');
    assert.equal(says(panel), 'No marker added: "onset, "P"" is at 0:00:00.020 (frame 5) already.');
    fake.state.cursor = null;
    fake.press('m');
    assert.equal(says(panel), 'No marker added: point at the drawing, or focus it, for a cursor first.');
    assert.equal(fake.record.markers.length, 2);
  });

  test('those kept restored; renamed, gone to, a stretch to the next, removed', () => {
    const fake = fakeHost(recording, { record: { markers: [[1000, 'b'], [250, 'a'], [9000, 'past the end']] } });
    const stretchTool = stretch();
    new MarkerTool(fake.host, stretchTool, async () => {});
    const [panel] = fake.panels;
    assert.deepEqual(rows(panel), [['0:00:01.000 (frame 250)', 'a'], ['0:00:04.000 (frame 1,000)', 'b']]);
    const label = labelled(panel, 'Label of marker 1');
    type(label, 'renamed');
    assert.deepEqual(fake.record.markers, [[250, 'renamed'], [1000, 'b']]);
    find(panel, 'button', 'Go to').click();
    find(panel, 'button', 'Select to the next').click();
    assert.deepEqual(fake.calls, [['centre', 250]]);
    assert.deepEqual(stretchTool.selected, [[250, 1000]]);
    find(panel, 'button', 'Remove').click();
    assert.equal(says(panel), 'Removed "renamed".');
    assert.deepEqual(fake.record.markers, [[1000, 'b']]);
  });

  test('read from CSV: added, refused past the most a recording has, and saved as the page saves', async () => {
    const fake = fakeHost({ ...recording, frames: 20000 }, { cursor: 3 });
    const saved = [];
    const tool = new MarkerTool(fake.host, stretch(), async (blob, suffix) => saved.push([await blob.text(), suffix]));
    const [panel] = fake.panels;
    await tool.importCsv(new File(['frame,time,label\r\n3,,a\r\n,0:00:01.000,b\r\n'], 'more.csv'));
    assert.equal(says(panel), 'Read 2 markers from more.csv; 2 new.');
    const many = 'frame,time,label\r\n' + Array.from({ length: 9999 }, (_, frame) => frame + 4 + ',,x\r\n').join('');
    await tool.importCsv(new File([many], 'many.csv'));
    assert.equal(says(panel), 'Markers not read from many.csv: with its 9,999 new markers this recording would have 10,001, ' +
      'more than the 10,000 it can have. Nothing was changed.');
    find(panel, 'button', 'Save as CSV').click();
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(saved, [['frame,time,label\r\n3,0:00:00.012,a\r\n250,0:00:01.000,b\r\n', '_markers.csv']]);
  });

  test('where the browser keeps nothing, each message says so', () => {
    const fake = fakeHost(recording, { cursor: 3, keeps: false });
    new MarkerTool(fake.host, stretch(), async () => {});
    fake.press('m');
    assert.match(says(fake.panels[0]), /^Added "Marker 1" at 0:00:00.012 \(frame 3\)\. This browser does not let the page keep anything/);
  });
});

describe('a picture of the view', () => {
  test('nothing before the first picture; as SVG, the view as drawn, its title and what is marked in sight', async () => {
    const fake = fakeHost(recording);
    const saved = [];
    new PictureTool(fake.host, async (blob, extension, view) => saved.push([await blob.text(), extension, view]));
    const [group] = fake.tools;
    find(group, 'button', 'Save a picture (SVG)').click();
    assert.deepEqual(saved, []);
    const colors = { background: '#fff', stripe: '#eee', trace: '#00f', sketch: '#99f', words: '#333', scale: '#333', marker: '#0a8',
      line: '#ccc', ink: '#000', panel: '#fff', cursor: '#c00', cursorA: '#70e', selected: 'rgba(245, 158, 11, 0.18)', selectedEdge: '#b45309' };
    fake.state.drawing = {
      data: { mins: Int16Array.from([-5, 0]), maxs: Int16Array.from([5, 8]), columns: 2, first: 0, last: 500, finished: 2, width: 200 },
      shown: [0], bandHeight: 60, ratio: 1, colors, font: { family: 'sans-serif', size: 12 }, channels: 1, frequency: 250, name: 'rec.sig',
      scales: [{ range: { low: -10, high: 10 }, factor: 1, label: (value) => String(value) }],
      marks: [{ frame: 10, label: 'in sight', kind: 'marker' }, { frame: 600, label: 'past the view', kind: 'marker' },
        { frame: 250, label: 'A', kind: 'a' }],
      selection: { first: 100, last: 200 },
    };
    find(group, 'button', 'Save a picture (SVG)').click();
    await new Promise((resolve) => setImmediate(resolve));
    const [[svg, extension, view]] = saved;
    assert.equal(extension, '.svg');
    assert.deepEqual({ first: view.first, last: view.last }, { first: 0, last: 500 });
    // 96 px of names, the traces' 200 and 60 of scale; a title of 26, a band of 60 and the axis's 24.
    assert.match(svg, /^<svg [^>]*width="356" height="110"/);
    assert.ok(svg.includes('<title>rec.sig · 0:00:00.000 to 0:00:02.000</title>') && svg.includes('>in sight<') &&
      !svg.includes('past the view') && svg.includes('>ch 1<') && svg.includes('class="picture-mark picture-a"'), svg);
    // The selection, frames 100 to 200 of 500 across 200 px from x = 96: a tint from 136 to 176.
    assert.match(svg, /<g class="picture-selection">\n<rect x="136" y="26" width="40" height="60" fill="rgb\(245, 158, 11\)" fill-opacity="0.18"\/>/);
  });
});

describe('a tool\'s own host', () => {
  // A preview as far as toolHost reaches into it: where tools' elements, keys, sayings, columns
  // and marks go, and its events.
  function previewStandIn() {
    const root = document.createElement('div');
    const tools = document.createElement('div');
    const table = document.createElement('table');
    root.append(tools, table);
    const columns = [];
    const marks = {};
    return {
      root, tools, columns, marks,
      preview: {
        recording: { ...recording, file: null },
        parts: {
          tools,
          table: { root: table, addColumns: (added) => {
            columns.push(added);
            return { show() {}, remove: () => columns.splice(columns.indexOf(added), 1) };
          } },
        },
        keys: {},
        sayings: [],
        events: new EventTarget(),
        showMarks: (tool, shown) => { marks[tool] = shown; },
        showSelection: (range) => { marks.selection = range; },
        record: { kept: () => undefined, keep: () => true },
        cursor: { frame: () => 12 },
        samplesAt: async () => [0, 0, 0],
        shownChannels: () => [0, 1, 2],
        units: { format: (channel, value) => String(value) },
        view: { bounds: () => ({ first: 0, last: 7500 }) },
      },
    };
  }

  test('takes away everything the tool added through it, and the tool hears nothing more', async () => {
    const { toolHost } = await import('../../web/viewer/host.js');
    const standIn = previewStandIn();
    const measured = toolHost(standIn.preview);
    const stretched = toolHost(standIn.preview);
    const measure = new MeasureTool(measured.host);
    const stretch = new StretchTool(stretched.host, [], async () => {});
    standIn.preview.events.dispatchEvent(new CustomEvent('pick', { detail: { frame: 40 } }));
    standIn.preview.events.dispatchEvent(new CustomEvent('sweep', { detail: { first: 10, last: 20 } }));
    assert.deepEqual([standIn.marks.measure, standIn.marks.selection], [[{ frame: 40, label: 'A', kind: 'a' }, { frame: 12, label: 'B', kind: 'b' }],
      { first: 10, last: 20 }]);
    assert.equal(standIn.root.childNodes.length, 3);
    assert.deepEqual(Object.keys(standIn.preview.keys).sort(), ['Escape', '[', ']', 'a']);
    for (const [tool, { release }] of [[measure, measured], [stretch, stretched]]) {
      tool.destroy();
      release();
    }
    assert.deepEqual([standIn.tools.childNodes.length, standIn.root.childNodes.length], [0, 2]);
    assert.deepEqual([standIn.preview.keys, standIn.preview.sayings, standIn.columns], [{}, [], []]);
    assert.deepEqual([standIn.marks.measure, standIn.marks.selection], [[], null]);
    standIn.preview.events.dispatchEvent(new CustomEvent('pick', { detail: { frame: 50 } }));
    assert.deepEqual(standIn.marks.measure, []);
  });
});
