#!/usr/bin/env python3
"""Two computers, one notebook, kept in step by Syncthing.

Two "computers" A and B live under one temporary folder, each with its own home,
XDG folders and data folder, its own Syncthing (loopback only, no discovery, no
relays, no reporting) and its own running program (`quillmoor --headless
--unbound`). Once both programs hold their data folders, the two Syncthings share
them as one folder. Both sides then add a task, change the same task at nearly
the same moment (different fields, and one field changed differently on both) and
one side changes the memo. Both programs must end up showing every edit and
agreeing; Syncthing's conflict copies must not stay in `data/`, and what belongs
to one program alone (its lock, its log, its web view's storage) must not reach
the other computer.

    python3 tests/sync/two_computers_test.py --program build/quillmoor --app-dir build

Exits 0 when every check holds, 1 on a failure (with what each side had), 77 when
Syncthing is not installed.
"""

import argparse
import ctypes
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

SKIP = 77
FOLDER_ID = "quillmoor-notebook"
EDIT_DEADLINE_S = 30  # edits must be on both sides and agreed within this
SETUP_DEADLINE_S = 60  # Syncthing starting, connecting, first sync
SETTLE_DEADLINE_S = 45  # Syncthing quiet again after the edits
CALL_DEADLINE_S = 30  # one bridge call; only guards against a hang
CONFLICT_MARK = ".sync-conflict-"
# Kept out of the environment of both programs and Syncthings: they would lead
# outside the temporary computers (a real data folder, bus, proxy or Syncthing).
FOREIGN_ENV = (
    "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS", "DBUS_SESSION_BUS_ADDRESS",
    "DISPLAY", "WAYLAND_DISPLAY", "CODEX_HOME", "http_proxy", "https_proxy", "all_proxy",
    "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY", "STGUIADDRESS",
    "STGUIAPIKEY", "STHOMEDIR", "STCONFDIR", "STDATADIR", "STTRACE", "STMONITORED",
)


class Failure(Exception):
    pass


def free_ports(count):
    """Ports free on 127.0.0.1 right now, all different."""
    held = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            held.append(s)
        return [s.getsockname()[1] for s in held]
    finally:
        for s in held:
            s.close()


def die_with_parent():
    """Runs in the child: ends it when this script dies (ctest's timeout kills hard)."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def wait_for(what, seconds, probe, interval=0.25):
    """Polls probe() -> (done, detail) until done; fails after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        done, detail = probe()
        if done:
            return detail
        if time.monotonic() >= deadline:
            raise Failure(f"{what}: not so within {seconds} s; last seen: {detail}")
        time.sleep(interval)


def tail(path, lines=25):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
    except OSError as e:
        return f"  (cannot read {path}: {e.strerror})"
    return "\n".join("  " + line for line in text.splitlines()[-lines:])


class Program:
    """One running `quillmoor --headless --unbound`, spoken to in JSON lines."""

    def __init__(self, name, argv, env, cwd, stderr_path):
        self.name = name
        self.stderr_path = stderr_path
        self._stderr = open(stderr_path, "wb")
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self._stderr, env=env, cwd=cwd,
                                     preexec_fn=die_with_parent)
        self._cond = threading.Condition()
        self._answers = {}
        self._calls = {}
        self._next_id = 0
        self._ended = False
        self.noise = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                message = json.loads(line)
                key = message["id"]
            except (ValueError, KeyError, TypeError):
                self.noise.append(line.decode("utf-8", "replace").rstrip())
                continue
            with self._cond:
                self._answers[key] = message
                self._cond.notify_all()
        with self._cond:
            self._ended = True
            self._cond.notify_all()

    def send(self, call, *args):
        with self._cond:
            self._next_id += 1
            key = self._next_id
            self._calls[key] = call
        line = json.dumps({"id": key, "call": call, "args": list(args)}, ensure_ascii=False)
        try:
            self.proc.stdin.write(line.encode("utf-8") + b"\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, ValueError) as e:
            raise Failure(f"{self.name}: cannot send {call}: the program's input is closed "
                          f"(exit status {self.proc.poll()}): {e}")
        return key

    def answer(self, key, seconds=CALL_DEADLINE_S):
        call = self._calls[key]
        deadline = time.monotonic() + seconds
        with self._cond:
            while key not in self._answers:
                left = deadline - time.monotonic()
                if self._ended:
                    raise Failure(f"{self.name}: the program ended (exit status "
                                  f"{self.proc.wait()}) before answering {call}")
                if left <= 0:
                    raise Failure(f"{self.name}: no answer to {call} within {seconds} s")
                self._cond.wait(left)
            message = self._answers.pop(key)
        if "error" in message:
            raise Failure(f"{self.name}: {call} failed: {message['error']}")
        return message.get("result")

    def call(self, call, *args, seconds=CALL_DEADLINE_S):
        return self.answer(self.send(call, *args), seconds)

    def close(self):
        """Ends input and waits for the program to finish as it does at end of input."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self._reader.join(timeout=5)
        self._stderr.close()


class Syncthing:
    """One Syncthing instance with its own home, reached over its REST API."""

    def __init__(self, name, home, env, gui_port, listen_port, log_path):
        self.name = name
        self.home = home
        self.env = env
        self.gui_port = gui_port
        self.listen_port = listen_port
        self.log_path = log_path
        self.api_key = secrets.token_hex(16)
        self.proc = None
        self._log = None
        # Straight to 127.0.0.1, whatever proxy the caller's environment names.
        self._opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        generated = subprocess.run(["syncthing", "generate", f"--home={home}", "--no-default-folder"],
                                   env=env, capture_output=True, text=True, timeout=60)
        if generated.returncode != 0:
            raise Failure(f"{name}: syncthing generate failed: {generated.stdout}{generated.stderr}")
        shown = subprocess.run(["syncthing", "serve", f"--home={home}", "--device-id"],
                               env=env, capture_output=True, text=True, timeout=60)
        self.device_id = shown.stdout.strip()
        if shown.returncode != 0 or not self.device_id:
            raise Failure(f"{name}: syncthing --device-id failed: {shown.stdout}{shown.stderr}")

    def configure(self, peer):
        """Loopback only, nothing reported or fetched, and the peer known by id and address."""
        path = os.path.join(self.home, "config.xml")
        tree = ET.parse(path)
        root = tree.getroot()
        gui = root.find("gui")
        gui.set("enabled", "true")
        gui.set("tls", "false")
        set_child(gui, "address", f"127.0.0.1:{self.gui_port}")
        set_child(gui, "apikey", self.api_key)
        options = root.find("options")
        for key, value in {
            "listenAddress": f"tcp://127.0.0.1:{self.listen_port}",
            "globalAnnounceEnabled": "false",
            "localAnnounceEnabled": "false",
            "relaysEnabled": "false",
            "natEnabled": "false",
            "stunKeepaliveStartS": "0",
            "announceLANAddresses": "false",
            "urAccepted": "-1",
            "crashReportingEnabled": "false",
            "autoUpgradeIntervalH": "0",
            "startBrowser": "false",
            "reconnectionIntervalS": "2",
        }.items():
            set_child(options, key, value)
        for notice in options.findall("unackedNotificationID"):
            options.remove(notice)
        device = ET.SubElement(root, "device", {
            "id": peer.device_id, "name": peer.name, "compression": "metadata",
            "introducer": "false", "skipIntroductionRemovals": "false", "introducedBy": ""})
        set_child(device, "address", f"tcp://127.0.0.1:{peer.listen_port}")
        set_child(device, "paused", "false")
        set_child(device, "autoAcceptFolders", "false")
        # ET appends after <defaults>; Syncthing reads the elements by name.
        tree.write(path, encoding="utf-8")

    def start(self):
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            ["syncthing", "serve", f"--home={self.home}", "--no-browser", "--no-restart",
             "--no-upgrade", "--no-default-folder", "--logflags=3"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT, env=self.env,
            preexec_fn=die_with_parent)

    def request(self, method, path, params=None, body=None, seconds=15):
        url = f"http://127.0.0.1:{self.gui_port}{path}"
        if params:
            url += "?" + urllib.parse.urlencode(params)
        data = None if body is None else json.dumps(body).encode("utf-8")
        request = urllib.request.Request(url, data=data, method=method, headers={
            "X-API-Key": self.api_key, "Content-Type": "application/json"})
        with self._opener.open(request, timeout=seconds) as response:
            raw = response.read()
        return json.loads(raw) if raw.strip() else None

    def get(self, path, **params):
        return self.request("GET", path, params)

    def wait_ready(self):
        def probe():
            if self.proc.poll() is not None:
                raise Failure(f"{self.name}: syncthing exited with status {self.proc.returncode}:\n"
                              + tail(self.log_path))
            try:
                return self.get("/rest/system/ping").get("ping") == "pong", "answering"
            except (urllib.error.URLError, OSError) as e:
                return False, f"REST not answering: {e}"
        wait_for(f"{self.name}: Syncthing's REST API answers", SETUP_DEADLINE_S, probe)

    def share(self, path, devices):
        folder = self.get("/rest/config/defaults/folder")
        folder.update({
            "id": FOLDER_ID, "label": "Quillmoor", "path": path, "type": "sendreceive",
            "devices": [{"deviceID": d, "introducedBy": "", "encryptionPassword": ""}
                        for d in devices],
            "fsWatcherEnabled": True, "fsWatcherDelayS": 1, "rescanIntervalS": 5,
            "paused": False,
        })
        self.request("PUT", f"/rest/config/folders/{FOLDER_ID}", body=folder)

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            try:
                self.request("POST", "/rest/system/shutdown", seconds=5)
            except (urllib.error.URLError, OSError):
                pass
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._log.close()


def set_child(parent, tag, text):
    child = parent.find(tag)
    if child is None:
        child = ET.SubElement(parent, tag)
    child.text = text


class Computer:
    def __init__(self, name, root, ports):
        self.name = name
        self.root = os.path.join(root, name)
        folders = {key: os.path.join(self.root, key)
                   for key in ("home", "config", "cache", "runtime", "appdata", "syncthing")}
        for path in folders.values():
            os.makedirs(path)
        os.chmod(folders["runtime"], 0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in FOREIGN_ENV and not k.startswith("QUILLMOOR_")}
        env.update(HOME=folders["home"], XDG_CONFIG_HOME=folders["config"],
                   XDG_CACHE_HOME=folders["cache"], XDG_RUNTIME_DIR=folders["runtime"],
                   APPDATA=folders["appdata"])
        self.env = env
        self.data_dir = os.path.join(folders["appdata"], "QuillmoorNotebook")
        # Each side plants this in what only its own program keeps (log, web view
        # storage): it must never show up on the other computer.
        self.marker = f"only-on-{name}-{secrets.token_hex(8)}"
        st_env = dict(env, STNODEFAULTFOLDER="1", STNOUPGRADE="1", STNORESTART="1")
        self.syncthing = Syncthing(name, folders["syncthing"], st_env, ports[0], ports[1],
                                   os.path.join(self.root, "syncthing.log"))
        self.program = None

    def start_program(self, program, app_dir):
        self.program = Program(self.name, [program, "--headless", "--unbound", "--app-dir", app_dir],
                               self.env, self.root, os.path.join(self.root, "program.stderr"))

    def files(self, under=""):
        top = os.path.join(self.data_dir, under)
        found = []
        for folder, _, names in os.walk(top):
            for n in names:
                found.append(os.path.relpath(os.path.join(folder, n), self.data_dir))
        return sorted(found)

    def conflict_copies(self):
        """Syncthing's conflict copies under data/; its own unfinished downloads
        (.syncthing.NAME.tmp, kept for reuse and never shared) are not ones."""
        found = []
        for f in self.files("data"):
            name = os.path.basename(f)
            if name.startswith(".syncthing.") and name.endswith(".tmp"):
                continue
            if CONFLICT_MARK in name:
                found.append(f)
        return found

    def describe(self):
        """What this side had, for a failure report."""
        out = [f"===== computer {self.name} ({self.data_dir})"]
        if self.program is not None and self.program.proc.poll() is None:
            try:
                state = self.program.call("get_state", seconds=5)
                out.append("todos:")
                for t in state.get("todos", []):
                    out.append("  " + json.dumps({k: t.get(k) for k in (
                        "id", "title", "priority", "note", "done", "order")}, ensure_ascii=False))
                out.append("memo: " + json.dumps(state.get("memo"), ensure_ascii=False))
            except Failure as e:
                out.append(f"get_state: {e}")
        elif self.program is not None:
            out.append(f"program exited with status {self.program.proc.poll()}")
        out.append("data folder:")
        for f in self.files():
            try:
                size = os.path.getsize(os.path.join(self.data_dir, f))
            except OSError:
                size = "?"
            out.append(f"  {f} ({size} bytes)")
        out.append("desktop.log (tail):")
        out.append(tail(os.path.join(self.data_dir, "desktop.log")))
        if self.program is not None:
            out.append("program stderr (tail):")
            out.append(tail(self.program.stderr_path, 10))
            if self.program.noise:
                out.append("program stdout lines that were no answers:")
                out.extend("  " + line for line in self.program.noise[-10:])
        st = self.syncthing
        if st.proc is not None and st.proc.poll() is None:
            for path, params in (("/rest/folder/errors", {"folder": FOLDER_ID}),
                                 ("/rest/db/status", {"folder": FOLDER_ID}),
                                 ("/rest/system/connections", {})):
                try:
                    out.append(f"{path}: " + json.dumps(st.get(path, **params)))
                except (urllib.error.URLError, OSError, ValueError) as e:
                    out.append(f"{path}: {e}")
        out.append("syncthing log (tail):")
        out.append(tail(st.log_path, 15))
        return "\n".join(out)


def settled(a, b):
    """Both Syncthings have scanned what is on disk now and need nothing from each other."""
    seen, ok = [], True
    for side, peer in ((a, b), (b, a)):
        st = side.syncthing
        try:
            st.request("POST", "/rest/db/scan", {"folder": FOLDER_ID}, seconds=30)
            status = st.get("/rest/db/status", folder=FOLDER_ID)
            completion = st.get("/rest/db/completion", folder=FOLDER_ID,
                                device=peer.syncthing.device_id)
        except urllib.error.HTTPError as e:
            ok = False
            seen.append(f"{side.name}: HTTP {e.code} {e.read().decode('utf-8', 'replace').strip()}")
            continue
        except (urllib.error.URLError, OSError) as e:
            ok = False
            seen.append(f"{side.name}: {e}")
            continue
        ok = ok and (status.get("state") == "idle" and status.get("needTotalItems") == 0
                     and completion.get("completion") == 100 and completion.get("needItems") == 0
                     and completion.get("needDeletes") == 0)
        line = (f"{side.name}: state={status.get('state')} need={status.get('needTotalItems')} "
                f"errors={status.get('errors')} {peer.name} completion={completion.get('completion')}")
        if completion.get("completion") != 100:
            try:
                wanted = st.get("/rest/db/remoteneed", folder=FOLDER_ID,
                                device=peer.syncthing.device_id).get("files") or []
                line += f" ({peer.name} needs {[f.get('name') for f in wanted][:6]})"
            except (urllib.error.URLError, OSError, ValueError) as e:
                line += f" (remoteneed: {e})"
        seen.append(line)
    return ok, "; ".join(seen)


def by_text(state, text):
    return [t for t in state.get("todos", []) if t.get("title") == text]


def run(args, root):
    ports = free_ports(4)
    a = Computer("A", root, ports[0:2])
    b = Computer("B", root, ports[2:4])
    computers = (a, b)
    try:
        for side, peer in ((a, b), (b, a)):
            side.syncthing.configure(peer.syncthing)
        for side in computers:
            side.syncthing.start()
        for side in computers:
            side.syncthing.wait_ready()

        # The programs hold their data folders before anything is shared.
        for side in computers:
            side.start_program(args.program, args.app_dir)
        for side in computers:
            state = side.program.call("get_state")
            if not isinstance(state, dict) or not isinstance(state.get("todos"), list):
                raise Failure(f"{side.name}: get_state answered no notebook: {str(state)[:200]}")
        for side in computers:
            if not os.path.isfile(os.path.join(side.data_dir, ".stignore")):
                raise Failure(
                    f"{side.name}: the program wrote no .stignore into its data folder "
                    f"{side.data_dir} at start: shared with Syncthing, the folder would carry "
                    f".quillmoor.lock, desktop.log and webview/ to the other computer")
            with open(os.path.join(side.data_dir, "desktop.log"), "a", encoding="utf-8") as log:
                log.write(f"[test] {side.marker}\n")
            storage = os.path.join(side.data_dir, "webview", "localstorage")
            os.makedirs(storage, exist_ok=True)
            with open(os.path.join(storage, "origin.localstorage"), "w", encoding="utf-8") as f:
                f.write(side.marker)

        ids = [side.syncthing.device_id for side in computers]
        for side in computers:
            side.syncthing.share(side.data_dir, ids)

        def connected():
            seen = []
            for side, peer in ((a, b), (b, a)):
                try:
                    conns = side.syncthing.get("/rest/system/connections").get("connections", {})
                except (urllib.error.URLError, OSError) as e:
                    return False, f"{side.name}: {e}"
                seen.append(conns.get(peer.syncthing.device_id, {}).get("connected", False))
            return all(seen), f"connected A->B, B->A: {seen}"
        wait_for("the two Syncthings connect", SETUP_DEADLINE_S, connected)
        wait_for("the shared folder is in sync on both sides", SETUP_DEADLINE_S,
                 lambda: settled(a, b), interval=0.5)

        # Each side adds a task; both must see both.
        started = time.monotonic()
        keys = [(side, side.program.send("add_todo", {"text": f"from {side.name}"})) for side in computers]
        for side, key in keys:
            side.program.answer(key)

        def both_tasks():
            seen = {}
            for side in computers:
                state = side.program.call("get_state")
                seen[side.name] = sorted(t.get("title") for t in state["todos"])
            done = all("from A" in v and "from B" in v for v in seen.values())
            return done, seen
        wait_for("both sides show the tasks added on A and on B", EDIT_DEADLINE_S, both_tasks)
        print(f"both added tasks on both sides after {time.monotonic() - started:.1f} s")

        state_a = a.program.call("get_state")
        task_a = by_text(state_a, "from A")
        task_b = by_text(state_a, "from B")
        if len(task_a) != 1 or len(task_b) != 1:
            raise Failure(f"A: expected one task 'from A' and one 'from B', has {state_a['todos']}")
        id_a, id_b = task_a[0]["id"], task_b[0]["id"]

        # At nearly the same moment: different fields of one task on the two sides,
        # the same field of another task on both, and the memo on one side.
        title_on_a = "A's title"
        same_field = {a: "from B, renamed on A", b: "from B, renamed on B"}
        memo = "memo written on A"
        keys = [
            (a, a.program.send("update_todo", id_a, {"title": title_on_a, "text": title_on_a})),
            (b, b.program.send("update_todo", id_a, {"priority": "高", "note": "note from B"})),
            (a, a.program.send("update_todo", id_b, {"title": same_field[a], "text": same_field[a]})),
            (b, b.program.send("update_todo", id_b, {"title": same_field[b], "text": same_field[b]})),
            (a, a.program.send("save_memo", memo)),
        ]
        for side, key in keys:
            side.program.answer(key)
        last_edit = time.monotonic()

        def everything_agreed():
            states = {side.name: side.program.call("get_state") for side in computers}
            problems = []
            for name, state in states.items():
                todos = {t["id"]: t for t in state["todos"]}
                if set(todos) != {id_a, id_b}:
                    problems.append(f"{name} has tasks {[(t['id'], t['title']) for t in state['todos']]}")
                    continue
                shared = todos[id_a]
                if (shared["title"], shared["priority"], shared["note"]) != (title_on_a, "高", "note from B"):
                    problems.append(f"{name}'s shared task is {shared['title']!r}/{shared['priority']}/"
                                    f"{shared['note']!r}")
                if todos[id_b]["title"] not in same_field.values():
                    problems.append(f"{name}'s task renamed on both is {todos[id_b]['title']!r}")
                if state["memo"] != memo:
                    problems.append(f"{name}'s memo is {state['memo']!r}")
            if not problems:
                todos_a = sorted(states["A"]["todos"], key=lambda t: t["id"])
                todos_b = sorted(states["B"]["todos"], key=lambda t: t["id"])
                if todos_a != todos_b:
                    problems.append(f"the sides disagree: A {json.dumps(todos_a, ensure_ascii=False)} "
                                    f"B {json.dumps(todos_b, ensure_ascii=False)}")
            return not problems, "; ".join(problems)
        wait_for("both sides show every edit and agree", EDIT_DEADLINE_S, everything_agreed)
        print(f"every edit shown and agreed on both sides {time.monotonic() - last_edit:.1f} s "
              f"after the last edit")

        # Syncthing settles; the programs (asked for their state meanwhile) have taken
        # in and cleared away every conflict copy Syncthing made.
        def quiet_without_conflict_copies():
            for side in computers:
                side.program.call("get_state")
            copies = {side.name: side.conflict_copies() for side in computers}
            done, sync = settled(a, b)
            return done and not any(copies.values()), f"{sync}; conflict copies in data/: {copies}"
        wait_for("Syncthing in sync with no conflict copy left under data/", SETTLE_DEADLINE_S,
                 quiet_without_conflict_copies, interval=0.5)
        agreed, problems = everything_agreed()
        if not agreed:
            raise Failure(f"once Syncthing settled, the sides no longer show every edit: {problems}")

        # The lock, the log and the web view's storage stayed on their own computer.
        for side, peer in ((a, b), (b, a)):
            with open(os.path.join(side.data_dir, ".quillmoor.lock"), encoding="utf-8") as f:
                holder = f.read().strip()
            if holder != str(side.program.proc.pid):
                raise Failure(f"{side.name}'s .quillmoor.lock names process {holder!r}, not its own "
                              f"program {side.program.proc.pid}: it came from {peer.name}")
            for f in side.files():
                with open(os.path.join(side.data_dir, f), "rb") as content:
                    if peer.marker.encode() in content.read():
                        raise Failure(f"{side.name}'s {f} holds what only {peer.name}'s log and "
                                      f"web view storage held: they travelled")
        print(f"test finished {time.monotonic() - started:.1f} s after the first edit")
    except Exception as e:
        print(f"FAIL: {e}\nWhat each side had:", file=sys.stderr)
        for side in computers:
            print(side.describe(), file=sys.stderr)
        raise
    finally:
        for side in computers:
            if side.program is not None:
                side.program.close()
        for side in computers:
            side.syncthing.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the quillmoor executable")
    parser.add_argument("--app-dir", required=True, help="the program folder (build tree)")
    args = parser.parse_args()
    if shutil.which("syncthing") is None:
        print("SKIP: syncthing is not on PATH (Debian package `syncthing`)")
        return SKIP
    args.program = os.path.abspath(args.program)
    args.app_dir = os.path.abspath(args.app_dir)
    if not os.access(args.program, os.X_OK):
        print(f"FAIL: {args.program} is not an executable program", file=sys.stderr)
        return 1
    # A SIGTERM (ctest stopping the test) still runs the clean-up below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    root = tempfile.mkdtemp(prefix="quillmoor-two-computers-")
    try:
        run(args, root)
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("PASS: two computers kept one notebook in step through Syncthing")
    return 0


if __name__ == "__main__":
    sys.exit(main())
