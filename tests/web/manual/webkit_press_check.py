# A knob drag, a band drag on the display, and two plain elements whose press does and does not
# cancel its default action, in a real WebKitGTK view. Prints what reached the fake program.
from webkit_driver import run

SETUP = r'''
window.__points = null; (async () => {
  const ui = await import('/ui.js'); await ui.booted;
  ui.applyMode(false, false); // the page starts in the simplified view
  ui.selectStage(0); // before the grid is replaced: selecting rebuilds the stage panel
  const grid = document.getElementById('grid');
  grid.replaceChildren(ui.knobs(['inputGain']));
  const plain = document.createElement('div'); plain.id = 'plain';
  plain.style.cssText = 'position:absolute;left:20px;top:700px;width:120px;height:80px;background:#333;touch-action:none';
  const cancel = plain.cloneNode(); cancel.id = 'cancel'; cancel.style.left = '20px'; cancel.style.top = '800px';
  document.getElementById('stage').append(plain, cancel);
  window.__counts = { plain: 0, cancel: 0, plainDown: 0, cancelDown: 0 };
  for (const el of [plain, cancel]) {
    let down = false;
    el.addEventListener('pointerdown', (e) => { if (el.id === 'cancel') e.preventDefault(); down = true; window.__counts[el.id + 'Down']++; try { el.setPointerCapture(e.pointerId); } catch {} });
    el.addEventListener('pointermove', () => { if (down) window.__counts[el.id]++; });
    el.addEventListener('pointerup', () => { down = false; });
  }
  const k = document.querySelector('#grid .knob-dial').getBoundingClientRect();
  const c = document.querySelector('canvas.eq-display');
  const h = ui.eqHandles(1, c.clientWidth, ui.plotHeight(c.clientHeight));
  const r = c.getBoundingClientRect();
  const b2 = h.bands.find((b) => b.band === 2);
  window.__points = { knob: [k.left + k.width / 2, k.top + k.height / 2], band: [r.left + b2.x, r.top + b2.y] };
})(); 1
'''

def gestures(points, drag):
    kx, ky = points['knob']; bx, by = points['band']
    drag(kx, ky, -100)
    drag(bx, by, -60)
    drag(60, 740, 40)
    drag(60, 840, 40)

REPORT = "JSON.stringify({ input: window.__fake.values.inputGain, band2gain: window.__fake.values.eq1_b2_gain, counts: window.__counts, readout: document.querySelector('#grid .knob-readout').textContent, sel: String(getSelection()) })"

run(SETUP, gestures, REPORT)
