# A chain block dragged to the top of the rack (the press's default left alone, as the rack does)
# and a press that moves 2 px, in a real WebKitGTK view. Prints the chains the fake program was
# sent and the selection.
from webkit_driver import run

SETUP = r'''
window.__points = null; (async () => {
  const ui = await import('/ui.js'); await ui.booted; window.__ui = ui;
  const r = (id) => document.querySelector('#chain .chain-stage[data-stage="' + id + '"]').getBoundingClientRect();
  const a = r(3), top = r(0), b = r(5);
  window.__points = { drag: [a.left + 60, a.bottom - 9, top.top + 2 - (a.bottom - 9)], click: [b.left + 60, b.bottom - 9] };
})(); 1
'''

def gestures(points, drag):
    x, y, dy = points['drag']
    drag(x, y, dy)
    cx, cy = points['click']
    drag(cx, cy, 2)

REPORT = "JSON.stringify({ chains: window.__fake.log.filter((e) => e.type === 'call' && e.name === 'setChain').map((e) => e.args[0]), selected: window.__ui.selectedStage, sel: String(getSelection()) })"

run(SETUP, gestures, REPORT)
