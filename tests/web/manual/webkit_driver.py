# Shared by the WebKitGTK checks: a real WebKitGTK 4.1 view of the page with the fake program
# injected into every frame, real X pointer events through xdotool, and the sequence set-up
# script -> points -> gestures -> report. Run through webkit-check.sh.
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

def xdo(*args):
    subprocess.run(['xdotool', *map(str, args)], check=True)

def drag(x, y, dy, wid):
    xdo('mousemove', '--window', wid, int(x), int(y)); time.sleep(0.2)
    xdo('mousedown', 1); time.sleep(0.1)
    for i in range(1, 11):
        xdo('mousemove', '--window', wid, int(x), int(y + dy * i / 10)); time.sleep(0.05)
    xdo('mouseup', 1); time.sleep(0.3)

def window_id():
    wid = subprocess.run(['xdotool', 'search', '--onlyvisible', '--class', 'python'], capture_output=True, text=True).stdout.split()
    return wid[0] if wid else subprocess.run(['xdotool', 'getactivewindow'], capture_output=True, text=True).stdout.strip()

def run(setup, gestures, report):
    """setup: script that leaves window.__points; gestures(points, drag): the pointer work;
    report: script whose value is printed after RESULT."""
    def after_gestures():
        js(report, lambda r: (print('RESULT', r), Gtk.main_quit()))
        return False

    def perform(points):
        wid = window_id()
        gestures(points, lambda x, y, dy: drag(x, y, dy, wid))
        GLib.idle_add(after_gestures)

    def loaded(v, ev):
        if ev == WebKit2.LoadEvent.FINISHED:
            def after_setup(_):
                GLib.timeout_add(1500, lambda: (js("JSON.stringify(window.__points)", lambda r: (print('POINTS', r), threading.Thread(target=perform, args=(json.loads(json.loads(r)),), daemon=True).start())), False)[1])
            GLib.timeout_add(1500, lambda: (js(setup, after_setup), False)[1])
    view.connect('load-changed', loaded)
    view.load_uri(url)
    GLib.timeout_add(30000, lambda: (print('TIMEOUT'), Gtk.main_quit()))
    Gtk.main()
