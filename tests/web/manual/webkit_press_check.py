# Drives the page in a real WebKitGTK 4.1 view with real X pointer events (xdotool): a knob
# drag, a band drag on the display, and two plain elements whose press does and does not
# cancel its default action. Prints what reached the fake program. Run by webkit-press-check.sh.
import gi, sys, json, subprocess, time, threading
gi.require_version('Gtk', '3.0'); gi.require_version('WebKit2', '4.1')
from gi.repository import Gtk, WebKit2, GLib

url = sys.argv[1]
init = open(sys.argv[2]).read()
manager = WebKit2.UserContentManager()
manager.add_script(WebKit2.UserScript(init, WebKit2.UserContentInjectedFrames.ALL_FRAMES, WebKit2.UserScriptInjectionTime.START, None, None))
view = WebKit2.WebView.new_with_user_content_manager(manager)
win = Gtk.Window(); win.set_default_size(1240, 900); win.move(0, 0); win.add(view); win.show_all()
win.connect('destroy', Gtk.main_quit)

def js(code, done):
    def cb(v, res):
        try:
            r = v.evaluate_javascript_finish(res)
            done(r.to_json(0) if r is not None else None)
        except Exception as e:
            done('ERR ' + str(e))
    view.evaluate_javascript(code, -1, None, None, None, cb)

SETUP = r'''
window.__points = null; (async () => {
  const ui = await import('/ui.js'); await ui.booted;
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
  ui.selectStage(0);
  const k = document.querySelector('.knob-dial').getBoundingClientRect();
  const c = document.querySelector('canvas.eq-display');
  const h = ui.eqHandles(1, c.clientWidth, ui.plotHeight(c.clientHeight));
  const r = c.getBoundingClientRect();
  const b2 = h.bands.find((b) => b.band === 2);
  window.__points = { knob: [k.left + k.width / 2, k.top + k.height / 2], band: [r.left + b2.x, r.top + b2.y] };
})(); 1
'''

def xdo(*args):
    subprocess.run(['xdotool', *map(str, args)], check=True)

def drag(x, y, dy, wid):
    xdo('mousemove', '--window', wid, int(x), int(y)); time.sleep(0.2)
    xdo('mousedown', 1); time.sleep(0.1)
    for i in range(1, 11):
        xdo('mousemove', '--window', wid, int(x), int(y + dy * i / 10)); time.sleep(0.05)
    xdo('mouseup', 1); time.sleep(0.3)

def run_checks(points):
    wid = subprocess.run(['xdotool', 'search', '--onlyvisible', '--class', 'python'], capture_output=True, text=True).stdout.split()
    wid = wid[0] if wid else subprocess.run(['xdotool', 'getactivewindow'], capture_output=True, text=True).stdout.strip()
    kx, ky = points['knob']; bx, by = points['band']
    drag(kx, ky, -100, wid)
    drag(bx, by, -60, wid)
    drag(60, 740, 40, wid)
    drag(60, 840, 40, wid)
    GLib.idle_add(report)

def report():
    js("JSON.stringify({ input: window.__fake.values.inputGain, band2gain: window.__fake.values.eq1_b2_gain, counts: window.__counts, readout: document.querySelector('.knob-readout').textContent, sel: String(getSelection()) })",
       lambda r: (print('RESULT', r), Gtk.main_quit()))
    return False

def loaded(v, ev):
    if ev == WebKit2.LoadEvent.FINISHED:
        def after_setup(_):
            GLib.timeout_add(1500, lambda: (js("JSON.stringify(window.__points)", lambda r: (print('POINTS', r), threading.Thread(target=run_checks, args=(json.loads(json.loads(r)),), daemon=True).start())), False)[1])
        GLib.timeout_add(1500, lambda: (js(SETUP, after_setup), False)[1])
view.connect('load-changed', loaded)
view.load_uri(url)
GLib.timeout_add(30000, lambda: (print('TIMEOUT'), Gtk.main_quit()))
Gtk.main()
