# Drives the chain rack in a real WebKitGTK 4.1 view with real X pointer events (xdotool): a
# block dragged to the top of the rack (the press's default left alone, as the rack does) and a
# press that moves 2 px. Prints the chains the fake program was sent and the selection. Run by
# webkit-rack-check.sh.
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
  const ui = await import('/ui.js'); await ui.booted; window.__ui = ui;
  const r = (id) => document.querySelector('#chain .chain-stage[data-stage="' + id + '"]').getBoundingClientRect();
  const a = r(3), top = r(0), b = r(5);
  window.__points = { drag: [a.left + 60, a.bottom - 9, top.top + 2 - (a.bottom - 9)], click: [b.left + 60, b.bottom - 9] };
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
    x, y, dy = points['drag']
    drag(x, y, dy, wid)
    cx, cy = points['click']
    drag(cx, cy, 2, wid)
    GLib.idle_add(report)

def report():
    js("JSON.stringify({ chains: window.__fake.log.filter((e) => e.type === 'call' && e.name === 'setChain').map((e) => e.args[0]), selected: window.__ui.selectedStage, sel: String(getSelection()) })",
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
