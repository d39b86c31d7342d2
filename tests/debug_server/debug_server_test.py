#!/usr/bin/env python3
"""Black-box tests of the loopback debug server: the built game program runs the demo headless with
the server started (--debug-port), and a client speaks to it over TCP on 127.0.0.1 with the
standard library only. The run waits for the first request before the guest starts
(PSX_DEBUG_WAIT) and keeps serving after the demo's end until quit (PSX_DEBUG_HOLD)."""
import argparse
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

ARGS = None

# Commands whose producer is part of a subsystem not built (or not exported) yet: none now.
NOT_BUILT = []


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """A copy of the program folder, the running program and its output lines."""

    def __init__(self, program):
        self.dir = tempfile.mkdtemp(prefix="dbgsrv_")
        src = os.path.dirname(program)
        for name in os.listdir(src):
            path = os.path.join(src, name)
            if os.path.isdir(path):
                shutil.copytree(path, os.path.join(self.dir, name), symlinks=True)
            elif name in (os.path.basename(program), "game.toml"):
                shutil.copy2(path, self.dir)
        self.exe = os.path.join(self.dir, os.path.basename(program))
        self.lines = []
        self.err = []
        self.proc = None
        self.cond = threading.Condition()

    def start(self, extra_env):
        for attempt in range(5):
            self.port = free_port()
            env = {k: v for k, v in os.environ.items() if k in ("PATH", "HOME") or k.endswith("SAN_OPTIONS")}
            env.update(extra_env)
            self.proc = subprocess.Popen([self.exe, "--headless", "--debug-port", str(self.port)], cwd=self.dir,
                                         env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.lines = []
            threading.Thread(target=self._pump, args=(self.proc.stdout,), daemon=True).start()
            self.err = []
            threading.Thread(target=self._pump_err, daemon=True).start()
            if self.wait_line("debug server token in", 60):
                with open(os.path.join(self.dir, "debug_token")) as f:
                    self.token = f.read().strip()
                return
            self.proc.wait(30)
            if "Address already in use" not in "".join(self.err):  # only a taken port is retried
                raise AssertionError("the debug server did not start:\n" + "".join(self.lines + self.err))
        raise AssertionError("no free port for the debug server")

    def _pump(self, stream):
        for raw in stream:
            with self.cond:
                self.lines.append(raw.decode("utf-8", "replace"))
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def _pump_err(self):
        for raw in self.proc.stderr:
            self.err.append(raw.decode("utf-8", "replace"))

    def wait_line(self, text, timeout):
        end = time.time() + timeout
        with self.cond:
            while True:
                if any(l is not None and text in l for l in self.lines):
                    return True
                if None in self.lines or time.time() > end:
                    return False
                self.cond.wait(0.2)

    def wait_either(self, text, timeout):
        """Whether text shows on standard output or standard error within timeout seconds (each
        stream has its own reader thread, so a line can arrive a little after the event)."""
        end = time.time() + timeout
        while time.time() < end:
            if text in self.output() + "".join(self.err):
                return True
            time.sleep(0.05)
        return text in self.output() + "".join(self.err)

    def output(self):
        with self.cond:
            return "".join(l for l in self.lines if l is not None)

    def raw(self, data, timeout=60):
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(data)
            chunks = []
            while True:
                c = s.recv(65536)
                if not c:
                    break
                chunks.append(c)
        return b"".join(chunks).decode("utf-8")

    def ask(self, cmd, token=True, **fields):
        req = {"cmd": cmd}
        if token:
            req["token"] = self.token
        req.update(fields)
        text = self.raw((json.dumps(req) + "\n").encode())
        return json.loads(text)

    def close(self):
        if self.proc is not None:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait(30)
            self.proc.stdout.close()
            self.proc.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def png_rgb(data):
    """(width, height, rows of RGB bytes) of an 8-bit RGB PNG, checking every chunk's CRC."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) == crc, "bad CRC in " + kind.decode()
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    assert len(raw) == stride * height
    rows = []
    for y in range(height):
        assert raw[y * stride] == 0, "filter type"
        rows.append(raw[y * stride + 1:(y + 1) * stride])
    return width, height, rows


class DebugServerRun(unittest.TestCase):
    """One program run shared by the tests, in order: the tests before the guest starts, the ones
    while held after the demo's end, and quit last."""

    @classmethod
    def setUpClass(cls):
        cls.p = Program(ARGS.program)
        cls.p.start({"PSX_DEBUG_WAIT": "2", "PSX_DEBUG_HOLD": "1",
                     "PSX_WTRACE_BOOT_RANGES": "0x1FF400 - 0x1FF410, 1FF500-1FF504",
                     "PSX_FN_FILTER": "0x0 : 0x1FFFFFFF", "PSX_PC_PROBE": "0x800000B0, 0xA0 0xB0",
                     "PSX_CYC_WATCH": "0x800000B0", "PSX_CYC_WATCH_N": "3"})
        # Both served on the main thread before the guest runs (it waits for two requests): the
        # frame count is 0 and the held pad word reaches the demo's first pad read, however long
        # the client takes between the two.
        cls.first_frame = cls.p.ask("frame", id=11)
        time.sleep(0.3)
        cls.injected = cls.p.ask("set_input", id=12, buttons="0xFFBF")  # cross pressed (active low)
        if not cls.p.wait_line("the debug server stays up", 300):
            raise AssertionError("the demo did not reach its end:\n" + cls.p.output())

    @classmethod
    def tearDownClass(cls):
        cls.p.close()

    def test_01_frames_advanced_while_the_demo_ran(self):
        self.assertEqual(self.first_frame, {"id": 11, "ok": True, "frame": 0})
        now = self.p.ask("frame", id=3)
        self.assertGreater(now["frame"], 30)  # the demo draws 30 frames after its other steps
        hist = self.p.ask("history")
        self.assertEqual(hist["count"], now["frame"])
        self.assertEqual(hist["newest"], now["frame"] - 1)
        rng = self.p.ask("frame_range", start=now["frame"] - 5, end=now["frame"] - 1)
        self.assertEqual([f["frame"] for f in rng["frames"]], list(range(now["frame"] - 5, now["frame"])))
        self.assertTrue(all("available" not in f for f in rng["frames"]))
        self.assertEqual(self.p.ask("frame_range", start=10, end=210)["error"], "max 200 frames per request")

    def test_02_injected_pad_word_reached_the_game(self):
        self.assertEqual(self.injected, {"id": 12, "ok": True})
        status = self.p.ask("pad_status")
        self.assertEqual(status["override"], 0xFFBF)
        self.assertEqual(status["slot0"]["buttons"], "0xFFBF")
        # The demo prints the pad's two data bytes swapped and inverted: cross (bit 6 low) as 4000;
        # nothing pressed would print 0000.
        for text in ("pad 1: status 00 id 41 buttons 4000", "frames: 30 drawn over", ", pad 4000,"):
            self.assertTrue(self.p.wait_either(text, 60), text + " not in:\n" + self.p.output() + "".join(self.p.err))

    def test_03_ping_shortcut_echoes_the_id_and_only_ping_takes_it(self):
        self.assertEqual(self.p.ask("ping", id=42), {"id": 42, "ok": True, "pong": True, "io_thread": True})
        # The word ping as a field value is an ordinary request for its own command.
        reply = self.p.ask("frame", id=5, note="ping")
        self.assertEqual(reply["id"], 5)
        self.assertIn("frame", reply)
        # Without a cmd field the whole line is the command name (here an unknown one): only a
        # request whose command is ping takes the shortcut.
        text = self.p.raw(b'{"token":"%s","note":"ping"}\n' % self.p.token.encode())
        self.assertEqual(json.loads(text)["error"], "unknown command")

    def test_04_unknown_and_case_sensitive_commands(self):
        self.assertEqual(self.p.ask("no_such_command", id=9), {"id": 9, "ok": False, "error": "unknown command"})
        self.assertEqual(self.p.ask("FRAME", id=10)["error"], "unknown command")
        self.assertEqual(self.p.ask("pause", id=2)["ok"], False)
        self.assertIn("pause is removed", self.p.ask("pause")["error"])

    def test_05_request_without_the_right_token_runs_nothing(self):
        unauthorized = {"ok": False, "error": "unauthorized"}
        self.assertEqual(self.p.ask("write_ram", token=False, addr="0x801FF100", val="0x12"), unauthorized)
        self.assertEqual(json.loads(self.p.raw(b'{"cmd":"ping","token":"00000000000000000000000000000000"}\n')),
                         unauthorized)
        self.assertEqual(self.p.ask("read_ram", addr="0x801FF100")["hex"], "00")

    def test_06_oversize_request_is_refused(self):
        reply = json.loads(self.p.raw(b'{"cmd":"write_ram","addr":"0x801FF104","val":"0x34","pad":"' +
                                      b"x" * 9000 + b'"}\n'))
        self.assertEqual(reply["ok"], False)
        self.assertIn("8191", reply["error"])
        self.assertEqual(self.p.ask("read_ram", addr="0x801FF104")["hex"], "00")

    def test_07_ram_round_trip(self):
        for i, b in enumerate([0xDE, 0xAD, 0xBE, 0xEF, 0x1FF]):
            self.assertEqual(self.p.ask("write_ram", id=i, addr="0x%08X" % (0x801FF000 + i), val="0x%X" % b),
                             {"id": i, "ok": True})
        got = self.p.ask("read_ram", id=1, addr="0x801FF000", len=5)
        self.assertEqual(got, {"id": 1, "ok": True, "addr": "0x801FF000", "len": 5, "hex": "deadbeefff"})
        words = self.p.ask("mem_words", addr="0x801FF000", count=1)["words"]
        self.assertEqual(words, ["0xEFBEADDE"])
        self.assertEqual(self.p.ask("write_ram", addr="0x801FF000")["error"], "missing val")
        self.assertEqual(self.p.ask("read_ram")["error"], "missing addr")

    def test_08_registers(self):
        regs = self.p.ask("get_registers", id=4)
        self.assertEqual(regs["id"], 4)
        self.assertEqual(len(regs["gpr"]), 32)
        self.assertEqual(regs["gpr"][0], "0x00000000")
        for key in ("hi", "lo", "cop0_sr", "cop0_cause", "cop0_epc", "i_stat", "i_mask", "pc"):
            self.assertRegex(regs[key], r"^0x[0-9A-F]{8}$")
        # The newest frame record holds the registers as they were at that frame's end.
        newest = self.p.ask("get_frame", frame=regs["frame"] - 1)
        self.assertEqual(len(newest["gpr"]), 32)
        self.assertEqual(self.p.ask("get_frame", frame=10 ** 8)["error"], "frame not in buffer")

    def test_09_paths_outside_the_output_folder_are_refused(self):
        out = os.path.join(self.p.dir, "debug_out")
        for path in ("../escape.png", "/tmp/escape.png", "sub/x.png", "..", "a b.png"):
            reply = self.p.ask("screenshot", id=6, path=path)
            self.assertEqual(reply["ok"], False, path)
            self.assertIn("plain file name", reply["error"])
        self.assertFalse(os.path.exists(os.path.join(self.p.dir, "escape.png")))
        self.assertFalse(os.path.exists("/tmp/escape.png"))
        # A link planted in the folder is never written through.
        target = os.path.join(self.p.dir, "victim.txt")
        with open(target, "w") as f:
            f.write("keep")
        os.symlink(target, os.path.join(out, "link.png"))
        self.assertEqual(self.p.ask("screenshot", path="link.png")["ok"], False)
        with open(target) as f:
            self.assertEqual(f.read(), "keep")

    def test_10_screenshot_matches_the_software_rasteriser(self):
        reply = self.p.ask("screenshot", id=8, path="shot.png")
        self.assertTrue(reply["ok"], reply)
        with open(os.path.join(self.p.dir, "debug_out", "shot.png"), "rb") as f:
            w, h, rows = png_rgb(f.read())
        self.assertEqual((w, h), (reply["width"], reply["height"]))
        gpu = self.p.ask("gpu_state")
        self.assertEqual((gpu["width"], gpu["height"]), (w, h))
        self.assertEqual(gpu["depth"], 15)
        colours = set()
        for y0 in range(0, h, 128):
            for x0 in range(0, w, 128):
                bw, bh = min(128, w - x0), min(128, h - y0)
                peek = self.p.ask("vram_peek", x=gpu["display_x"] + x0, y=gpu["display_y"] + y0, w=bw, h=bh)
                hexs = peek["hex"]
                for j in range(bh):
                    for i in range(bw):
                        px = int(hexs[(j * bw + i) * 4:(j * bw + i) * 4 + 4], 16)
                        want = ((px & 31) << 3, ((px >> 5) & 31) << 3, ((px >> 10) & 31) << 3)
                        got = tuple(rows[y0 + j][(x0 + i) * 3:(x0 + i) * 3 + 3])
                        colours.add(got)
                        for c in range(3):
                            self.assertLess(abs(got[c] - want[c]), 8, (x0 + i, y0 + j, got, want))
        self.assertGreater(len(colours), 3, "the demo's picture should not be uniform")
        leftovers = [n for n in os.listdir(os.path.join(self.p.dir, "debug_out")) if n.endswith(".tmp")]
        self.assertEqual(leftovers, [])

    def test_11_save_and_load_a_slot(self):
        addr = "0x801FF200"
        self.p.ask("write_ram", addr=addr, val="0xAA")
        if ARGS.no_savestates:
            save = self.p.ask("savestate", id=21, slot=3, op="save")
            self.assertEqual(save["error"], "savestate request refused (LLE run cannot load states; "
                                            "check slot / configuration / netplay host)")
            self.skipTest("this build has no save-state slots: only the refusal is checked")
        # The demo has ended by now (the server holds the program): there is no running machine
        # to save or to resume, so both are refused and memory stays as it is.
        self.assertTrue(self.p.wait_line("guest run ended", 60))
        for op in ("save", "load"):
            reply = self.p.ask("savestate", id=21, slot=3, op=op)
            self.assertEqual(reply["error"], "savestate refused: the guest run has ended")
        self.assertEqual(self.p.ask("read_ram", addr=addr)["hex"], "aa")
        self.assertEqual(self.p.ask("savestate", slot=3, op="Save")["error"], "op must be save|load")

    def test_12_every_family_answers_one_json_document_with_its_id(self):
        # Read-only commands of every family, with their fields; each reply must be one JSON
        # object that starts with the request's id (lists are built whole, never cut).
        table = [
            ("irq_state", {}), ("vblank_rate", {}), ("cycles_to_next_event", {}), ("timers_state", {}),
            ("cdrom_state", {}), ("cdrom_sector_dump", {"len": 5000}), ("cdrom_trace_dump", {"count": 70000}),
            ("cdrom_command_history", {}), ("cdrom_sector_history", {"lba": 24}), ("dma_state", {}),
            ("dma_trace_dump", {}), ("dma_cdrom_history", {"newest": 1, "count": 5}), ("fmv_state", {}),
            ("gpu_state", {}), ("vram_peek", {"x": 1020, "w": 8}), ("gpu_opcodes", {}), ("gpu_ring_stats", {}),
            ("gpu_frame_dump", {"frame": 5}), ("gp1_dump", {}), ("a0_history", {}), ("c0_history", {}),
            ("get_quads", {}), ("gte_state", {}), ("gte_ring_dump", {}), ("gte_intpl_dump", {"offset": -3}),
            ("gte_frame_stats", {}), ("gte_latch_dump", {}), ("mdec_state", {}), ("mdec_trace", {}),
            ("phase_profile", {"window": 500}), ("phase_hot", {"set": "s"}), ("ping", {}), ("idle_skip", {}),
            ("data_shards", {"enable": 2}), ("vsync_query_hle", {}), ("warm_cd_route", {}), ("lockstep", {}),
            ("lockstep_func", {}), ("latency", {"raw": 1}), ("stack_profile", {}), ("xprobe", {}),
            ("xprobe_watch", {}), ("ce_profile", {}), ("parity_ctl", {}), ("devtrace_ctl", {}),
            ("devtrace_dump", {}), ("video_info", {}), ("kernel_bless", {}), ("frame_fingerprint", {}),
            ("record_frame_dump", {}), ("record_reads_dump", {}), ("get_snapshots", {}), ("first_failure", {}),
            ("frame_timeseries", {"start": 0, "end": 3}), ("dirty_break_state", {}), ("input_route_status", {}),
            ("turbo_state", {}), ("savestate_status", {}), ("display_ring_stats", {}), ("present_shot_seq", {}),
        ]
        for n, (cmd, fields) in enumerate(table):
            reply = self.p.ask(cmd, id=1000 + n, **fields)
            self.assertEqual(reply.get("id"), 1000 + n, cmd)
            self.assertTrue(reply.get("ok"), (cmd, reply))
        self.assertEqual(self.p.ask("vram_peek", x=1020, w=8)["hex"][16:], "0" * 16)
        self.assertEqual(self.p.ask("cdrom_sector_dump", len=5000)["len"] <= 2340, True)
        self.assertEqual(self.p.ask("phase_profile", window=0)["window_s"], 1)
        self.assertEqual(self.p.ask("gte_intpl_dump", offset=-3)["offset"], 0)

    def test_13_display_aspect_accepts_4_3_through_32_9(self):
        self.assertEqual(self.p.ask("display_aspect", id=31, num=16, den=9),
                         {"id": 31, "ok": True, "num": 16, "den": 9, "adaptive": 0})
        # The program's line reaches the reader thread a little after the reply.
        self.assertTrue(self.p.wait_line("zandrel: mod selected fixed display aspect 16:9", 60), self.p.output())
        for num, den in ((1, 1), (33, 9), (100, 56)):
            reply = self.p.ask("display_aspect", id=32, num=num, den=den)
            self.assertEqual(reply, {"id": 32, "ok": False, "error": "invalid display aspect (4:3 through 32:9)"})
        self.assertEqual(self.p.ask("display_aspect", id=33)["error"], "invalid display aspect (4:3 through 32:9)")

    def test_14_reads_never_reach_the_io_ports(self):
        # Reading the MDEC's data port would take a word off its output (counted in its state);
        # the debug server's reads see memory only and refuse ranges that reach a port.
        mdec = self.p.ask("mdec_state")
        gpu = self.p.ask("gpu_state")
        refusal = "the range reaches the I/O ports, whose reads change device state"
        for cmd, fields in (("read_ram", {"addr": "0x1F801820", "len": 4}),
                            ("dump_ram", {"addr": "0xBF801824"}),
                            ("mem_words", {"addr": "0x1F801810", "count": 1}),
                            ("read_ram", {"addr": "0x1F8003FC", "len": 0x1000}),  # scratchpad into the ports
                            ("mem_words", {"addr": "0x1F800FF8", "count": 4}),
                            ("set_snapshot", {"slot": 1, "addr": "0x1F801800"})):
            self.assertEqual(self.p.ask(cmd, id=41, **fields), {"id": 41, "ok": False, "error": refusal}, cmd)
        self.assertEqual(self.p.ask("mdec_state"), mdec)
        self.assertEqual(self.p.ask("gpu_state"), gpu)
        # Memory around the ports still reads: the scratchpad's last word, the BIOS ROM's first.
        self.p.ask("write_ram", addr="0x1F8003FC", val="0x5A")
        self.assertEqual(self.p.ask("read_ram", addr="0x1F8003FC", len=4)["hex"][:2], "5a")
        self.assertEqual(len(self.p.ask("mem_words", addr="0xBFC00000", count=2)["words"]), 2)
        self.assertEqual(self.p.ask("set_snapshot", slot=1, addr="0x801FF000")["ok"], True)

    def test_15_silent_and_trickling_peers_delay_nobody(self):
        # Peers that never finish their line: idle ones (more than the server holds at once) and
        # one sending a byte every 0.3 s. A client beside them is answered at once, and the
        # server closes each slow peer once its line time is spent.
        idle = [socket.create_connection(("127.0.0.1", self.p.port), timeout=30) for _ in range(40)]
        trickler = socket.create_connection(("127.0.0.1", self.p.port), timeout=30)
        stop = threading.Event()

        def trickle():
            text = ('{"cmd":"frame","token":"%s"' % self.p.token).encode()
            for i in range(len(text)):
                if stop.wait(0.3):
                    return
                try:
                    trickler.sendall(text[i:i + 1])
                except OSError:
                    return

        t = threading.Thread(target=trickle, daemon=True)
        t.start()
        try:
            time.sleep(0.5)
            for n in range(5):
                start = time.time()
                reply = self.p.ask("frame", id=150 + n)
                self.assertEqual(reply["id"], 150 + n)
                self.assertLess(time.time() - start, 1.0, "a valid request waited behind slow peers")
                start = time.time()
                self.assertEqual(self.p.ask("ping", id=7)["pong"], True)
                self.assertLess(time.time() - start, 1.0)
            # Closed without a reply within the bounded line time (5 s), not held open.
            start = time.time()
            trickler.settimeout(15)
            chunks = b""
            try:
                while True:
                    c = trickler.recv(4096)
                    if not c:
                        break
                    chunks += c
            except ConnectionResetError:
                pass
            self.assertEqual(chunks, b"")
            self.assertLess(time.time() - start, 10)
            idle[-1].settimeout(15)
            self.assertEqual(idle[-1].recv(10), b"")
        finally:
            stop.set()
            t.join(5)
            trickler.close()
            for s in idle:
                s.close()

    def test_16_a_line_of_exactly_the_limit_is_served(self):
        def line(size):
            head = '{"cmd":"write_ram","id":16,"addr":"0x801FF108","val":"0x%X","token":"%s","pad":"' % (
                size & 0xFF, self.p.token)
            text = head + "x" * (size - len(head) - 2) + '"}'
            self.assertEqual(len(text), size)
            return text.encode()
        self.assertEqual(json.loads(self.p.raw(line(8191) + b"\n")), {"id": 16, "ok": True})
        self.assertEqual(self.p.ask("read_ram", addr="0x801FF108")["hex"], "%02x" % (8191 & 0xFF))
        self.assertEqual(json.loads(self.p.raw(line(8191) + b"\r\n")), {"id": 16, "ok": True})
        refused = json.loads(self.p.raw(line(8192) + b"\n"))
        self.assertIn("8191", refused["error"])
        self.assertEqual(self.p.ask("read_ram", addr="0x801FF108")["hex"], "%02x" % (8191 & 0xFF))

    def test_17_the_ping_row_runs_when_cmd_is_not_quoted(self):
        # {"cmd":"ping"} is the I/O thread's shortcut; an unquoted ping reaches the command row.
        text = self.p.raw(b'{"cmd":ping,"id":17,"token":"%s"}\n' % self.p.token.encode())
        reply = json.loads(text)
        self.assertEqual(reply["id"], 17)
        self.assertNotIn("pong", reply)
        for key in ("frame", "dispatch_miss_total", "dispatch_miss_unique", "segment_miss_total"):
            self.assertIn(key, reply)
        self.assertGreater(reply["frame"], 30)

    def test_18_widescreen_controls(self):
        gpu = self.p.ask("gpu_state", id=180)
        # The widescreen members are the model's, whole: the squash factor and the counters.
        self.assertEqual(len(gpu["ws"]["squash"]), 2)
        self.assertGreater(gpu["ws"]["squash"][1], 0)
        for key in ("view_padding", "auto_ui", "aspect_cone", "terrain_angle", "bg2d_generations"):
            self.assertIn(key, gpu["ws"])
        self.assertEqual(sorted(gpu["vertical_split"]), ["active", "left_age", "right_age"])
        cases = [
            ("ws_margin", {"value": -1}, {"override": -1}),
            ("ws_margin", {}, {"error": "missing value (>=0 to force, -1 to clear)"}),
            ("ws_backdrop_margin", {"m": -2}, {"margin": -2, "mode": "adaptive"}),
            ("ws_backdrop_margin", {"m": -1}, {"margin": -1, "mode": "whole-row"}),
            ("ws_backdrop_margin", {}, {"margin": -1, "mode": "whole-row"}),
            ("ws_backdrop_margin", {"m": 0}, {"mode": "off"}),
            ("ws_hud_mode", {"tag_rects": True}, {"tag_rects": 1}),
            ("ws_hud_mode", {"tag_rects": 0}, {"tag_rects": 0}),
            ("ws_hud_mode", {}, {"error": "missing tag_rects (0|1)"}),
            ("ws_aspect", {"num": 4, "den": 3}, {"num": 4, "den": 3}),
            ("ws_aspect", {"num": 0, "den": 3}, {"error": "need num>0 den>0 (4 3 = squash off)"}),
            ("ws_dome", {"on": False}, {"on": 0, "num": 16, "den": 9}),
            ("ws_census", {"action": "on"}, {"on": 1}),
            ("ws_census", {"action": "off"}, {"on": 0}),
            ("ws_census", {}, {"error": "missing start/end (or action on|off)"}),
            ("qrv4_freshfix", {}, {"validate_total": 0, "validate_bad": -1}),
            ("pgxp", {"tolerance": 0.25}, {"tolerance": 0.25}),
            ("pgxp", {"tolerance": "abc"}, {"tolerance": 0.25}),
            ("ws_aspect_cone_site", {"address": "0x80010000"}, {"error": "aspect-cone site not configured"}),
            ("ws_aspect_cone_site", {}, {"error": "missing address"}),
            ("scanline", {"on": 1, "pct": 0}, {"scanlines": 1, "strength_pct": 0}),
            ("scanline", {"pct": 150}, {"scanlines": 1, "strength_pct": 0}),
            ("scanline", {"on": False, "pct": 40}, {"scanlines": 0, "strength_pct": 40}),
        ]
        for n, (cmd, fields, want) in enumerate(cases):
            reply = self.p.ask(cmd, id=1800 + n, **fields)
            self.assertEqual(reply["id"], 1800 + n, cmd)
            self.assertEqual(reply["ok"], "error" not in want, (cmd, fields, reply))
            for k, v in want.items():
                self.assertEqual(reply[k], v, (cmd, fields, reply))
        far = self.p.ask("ws_far_threshold", t=1000)
        self.assertEqual(far["threshold"], 1000)
        self.assertEqual(self.p.ask("ws_far_threshold")["sz_n"], 0)  # each call resets the statistics
        geom = self.p.ask("geom_correction", id=5)
        self.assertEqual(geom["pgxp"]["tolerance"], 0.25)
        self.assertIn("nclip_corrected", geom["pgxp"])
        self.assertEqual(self.p.ask("ws_dome_probe", on=1, thr=0)["n"], 0)
        for cmd in ("ws_backdrop_ring", "ws_ui_groups", "ws_nw"):
            self.assertTrue(self.p.ask(cmd, id=3)["ok"], cmd)

    def test_19_census_is_written_into_the_output_folder_only(self):
        out = os.path.join(self.p.dir, "debug_out")
        reply = self.p.ask("ws_census", start=0, end=100000, out="census.csv")
        self.assertTrue(reply["ok"], reply)
        with open(os.path.join(out, "census.csv")) as f:
            self.assertEqual(f.readline().strip(), "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged")
        self.assertEqual(reply["path"], "census.csv")
        for bad in ("../census_escape.csv", "/tmp/census_escape.csv"):
            reply = self.p.ask("ws_census", start=0, end=1, out=bad)
            self.assertFalse(reply["ok"], bad)
            self.assertIn("plain file name", reply["error"])
        self.assertFalse(os.path.exists(os.path.join(self.p.dir, "census_escape.csv")))
        self.assertFalse(os.path.exists("/tmp/census_escape.csv"))

    def test_20_write_traces_record_the_stores(self):
        ranges = self.p.ask("wtrace_ranges")
        self.assertEqual(ranges["count"], 22)
        self.assertEqual(ranges["ranges"][0], {"slot": 0, "lo": "0x00079EB0", "hi": "0x00079EC0"})
        # The demo's run stored to RAM, and the BIOS to its kernel area (the boot log's own range).
        self.assertGreater(self.p.ask("wtrace_all_stats")["total"], 1000)
        self.assertGreater(self.p.ask("wtrace_boot_stats")["total"], 0)
        # A watched range and a watched byte record the stores that reach them.
        self.assertEqual(self.p.ask("wtrace_range", lo="0x801FF300", hi="0xA01FF310"),
                         {"id": 0, "ok": True, "lo": "0x001FF300", "hi": "0x001FF310"})
        self.assertEqual(self.p.ask("wtrace_clear", id=3), {"id": 3, "ok": True})
        self.assertEqual(self.p.ask("watch", addr="0x801FF320"), {"id": 0, "ok": True, "slot": 0, "addr": "0x801FF320"})
        self.assertEqual(self.p.ask("watch", addr="0x801FF320")["slot"], 1)
        self.p.ask("write_ram", addr="0x801FF304", val="0x5A")
        self.p.ask("write_ram", addr="0x801FF320", val="0x77")
        self.p.ask("write_ram", addr="0x801FF320", val="0x77")  # unchanged: not a new record
        self.p.ask("write_ram", addr="0x801FF340", val="0x11")  # neither watched nor in range
        dump = self.p.ask("wtrace_dump", id=20)
        self.assertEqual([(e["addr"], e["new"], e["w"]) for e in dump["entries"]],
                         [("0x001FF304", "0x0000005A", 1), ("0x001FF320", "0x00000077", 1)])
        self.assertEqual(dump["total"], 2)
        self.assertEqual(self.p.ask("wtrace_dump", newest=1, count=1)["entries"][0]["addr"], "0x001FF320")
        self.assertEqual(self.p.ask("unwatch", addr="0x801FF320"), {"id": 0, "ok": True})
        self.assertEqual(self.p.ask("unwatch", addr="0x801FF320"), {"id": 0, "ok": True})
        self.assertEqual(self.p.ask("unwatch", addr="0x801FF320")["error"], "watchpoint not found")
        all_dump = self.p.ask("wtrace_all_dump", addr_lo="0x1FF340", addr_hi="0x1FF341", newest=1)
        self.assertEqual(all_dump["entries"][0]["new"], "0x00000011")
        # The environment's ranges are stored and steer the boot log and the transition ring.
        stats = self.p.ask("wtrace_boot_stats")
        self.assertEqual((stats["env_ranges"], stats["ranges"], stats["env_error"]), (2, 3, ""))
        self.assertEqual(self.p.ask("wtrace_trans_stats")["ranges"], 3)
        self.p.ask("write_ram", addr="0x801FF404", val="0x33")
        self.p.ask("write_ram", addr="0x801FF502", val="0x44")
        self.p.ask("write_ram", addr="0x801FF504", val="0x55")  # just past the second range
        boot = self.p.ask("wtrace_boot_dump", addr_lo="0x1FF000", addr_hi="0x200000")
        self.assertEqual([(e["addr"], e["new"]) for e in boot["entries"]],
                         [("0x001FF404", "0x00000033"), ("0x001FF502", "0x00000044")])
        trans = self.p.ask("wtrace_trans_dump", addr_lo="0x1FF000", addr_hi="0x200000")
        self.assertEqual([e["addr"] for e in trans["entries"]], ["0x001FF404", "0x001FF502"])
        summary = self.p.ask("wtrace_boot_summary", addr_lo="0x1FF404", addr_hi="0x1FF405")
        self.assertEqual(summary["distinct"], 1)
        self.assertEqual(summary["entries"][0]["transitions"], ["0x00000033"])
        # Table edits.
        self.assertEqual(self.p.ask("wtrace_add", lo="0x100", hi="0x200")["slot"], 1)
        self.assertEqual(self.p.ask("wtrace_del", slot=5)["error"], "invalid slot")
        self.assertEqual(self.p.ask("wtrace_del", slot=0)["ok"], True)
        self.assertEqual(self.p.ask("wtrace_ranges")["ranges"], [{"slot": 0, "lo": "0x00000100", "hi": "0x00000200"}])
        self.assertEqual(self.p.ask("wtrace_range", lo="0x80000000", hi="0x00000000")["ok"], True)
        self.assertEqual(self.p.ask("wtrace_stats")["ranges"], 0)
        self.assertEqual(self.p.ask("call_focus_dump")["entries"], [])
        for cmd in ("wtrace_all_reset", "wtrace_trans_reset", "wtrace_boot_reset", "call_focus_reset"):
            self.assertEqual(self.p.ask(cmd, id=9), {"id": 9, "ok": True}, cmd)
        self.assertEqual(self.p.ask("wtrace_boot_stats")["stored"], 0)

    def test_21_function_and_dispatch_traces(self):
        # The open BIOS's dispatcher reports every dispatch of the demo's run.
        tail = self.p.ask("dispatch_tail", count=5)
        self.assertGreater(tail["total"], 100)
        self.assertEqual(tail["count"], 5)
        addr = tail["addrs"][-1]
        self.assertEqual(self.p.ask("dispatch_check", addr=addr)["found"], True)
        self.assertEqual(self.p.ask("dispatch_check", addr="0x1FFFFFF0")["found"], False)
        # PSX_FN_FILTER switched the entry trace on over the window it names.
        stats = self.p.ask("fn_stats", id=21)
        self.assertEqual((stats["active"], stats["filter_lo"], stats["filter_hi"]), (1, "0x00000000", "0x1FFFFFFF"))
        self.assertEqual(stats["entry_total"], stats["direct_seen"] - stats["direct_filtered"] - stats["direct_no_cpu"])
        self.assertGreater(stats["entry_total"], 100)
        entries = self.p.ask("fn_entry_tail", count=3)["entries"]
        self.assertEqual(len(entries), 3)
        self.assertEqual(entries[-1]["func"], addr)  # the last dispatch is the last entry
        one = self.p.ask("fn_entry_dump", addr_lo=addr, addr_hi="0x%08X" % (int(addr, 16) + 1), count=2048)
        self.assertTrue(one["entries"] and all(e["func"] == addr for e in one["entries"]))
        self.assertEqual(self.p.ask("fn_exit_dump")["entries"], [])
        self.assertEqual(self.p.ask("fn_filter", hi="0x00100000"),
                         {"id": 0, "ok": True, "lo": "0x00000000", "hi": "0x00100000", "active": 1})
        self.assertEqual(self.p.ask("fn_disable"), {"id": 0, "ok": True, "active": 0})
        self.assertEqual(self.p.ask("fn_clear")["ok"], True)
        self.assertEqual(self.p.ask("fn_stats")["entry_total"], 0)
        # The machine core's trace: armed targets.
        self.assertEqual(self.p.ask("fntrace_arm", target="0x80010000")["armed"], 1)
        self.assertEqual(self.p.ask("fntrace_armed")["targets"], ["0x80010000"])
        self.assertEqual(self.p.ask("fntrace_arm", target="0"), {"id": 0, "ok": True})
        self.assertEqual(self.p.ask("fntrace_armed")["count"], 0)
        self.assertEqual(self.p.ask("fntrace_arm")["error"], "missing target")
        for cmd, fields in (("fntrace_dump", {"seq_lo": 5}), ("dispatch_stats", {}), ("segment_misses", {}),
                            ("segment_misses", {"tail": 4}), ("unknown_dispatch_log", {}),
                            ("unknown_dispatch_log", {"tail": 3}), ("fntrace_clear", {})):
            self.assertTrue(self.p.ask(cmd, id=2, **fields)["ok"], cmd)

    def test_22_bios_calls_tty_and_kernel(self):
        self.assertTrue(self.p.wait_line("guest run ended", 60))
        # The demo's console lines reached the TTY ring: its last line is its end line.
        tty = self.p.ask("guest_tty_dump", tail=10)
        self.assertEqual(bytes.fromhex(tty["hex"]), b"demo: end\n")
        self.assertEqual(tty["tail"], 10)
        self.assertEqual(self.p.ask("guest_tty_dump", tail=-5)["hex"], "")
        # Its BIOS calls (VSync and pad events through B0, console output through A0/B0).
        counts = self.p.ask("bioscall_dump")
        self.assertGreater(counts["total"], 30)
        self.assertEqual(sum(c["count"] for c in counts["counts"]), counts["total"])
        self.assertTrue(all(c["table"] in ("0x000000A0", "0x000000B0", "0x000000C0") for c in counts["counts"]))
        b0 = self.p.ask("bioscall_dump", table="0xB0")
        self.assertTrue(b0["counts"] and all(c["table"] == "0x000000B0" for c in b0["counts"]))
        tail = self.p.ask("bioscall_dump", tail=4, id=22)
        self.assertEqual([e["seq"] for e in tail["entries"]], list(range(counts["total"] - 4, counts["total"])))
        info = self.p.ask("bios_info")
        self.assertEqual((info["image_id"], info["match"], info["size"]), ("OpenBIOS", 1, 524288))
        snap = self.p.ask("evcb_snapshot")["snapshot"]
        base = self.p.ask("mem_words", addr="0x00000120", count=2)["words"]
        self.assertEqual(snap["evcb_base"], base[0])
        self.assertEqual(snap["evcb_total_bytes"], int(base[1], 16))
        self.assertEqual(len(snap["entries"]), snap["entry_count"])
        imask = self.p.ask("imask_trace", count=3)
        self.assertGreater(imask["total"], 0)
        self.assertTrue(self.p.ask("hle_dump", tail=2)["ok"])

    def test_23_memory_card_and_serial_traces(self):
        # The demo saves to the memory card: its transactions are closed, with the bytes exchanged.
        txns = self.p.ask("card_txn_dump", count=4, id=23)
        self.assertGreater(txns["total_closed"], 0)
        self.assertEqual(txns["id"], 23)
        self.assertEqual(len(txns["entries"]), txns["emitted"])
        for t in txns["entries"]:
            self.assertEqual(len(t["tx"]), min(t["bytes"], 256))
            self.assertEqual(len(t["rx"]), len(t["tx"]))
            self.assertEqual(t["tx"][0], "0x81")  # a card transaction starts by selecting the card
        self.assertTrue(any(t["cmd"] in ("0x52", "0x57") for t in self.p.ask("card_txn_dump", count=64)["entries"]))
        self.assertEqual(self.p.ask("card_txn_dump", slot=1)["entries"], [])  # the demo uses slot 0 only
        irqs = self.p.ask("sio_irq_dump", count=5)
        self.assertGreater(irqs["total"], 0)
        self.assertEqual(len(irqs["entries"]), irqs["shown"])
        seq = irqs["entries"][-1]["byte_seq"]
        window = self.p.ask("sio_irq_window", byte_seq=seq, before=0, after=0)
        self.assertTrue(window["entries"] and all(e["byte_seq"] == seq for e in window["entries"]))
        self.assertEqual(self.p.ask("sio_irq_window")["error"], "missing byte_seq")
        for cmd in ("card_read_summary", "card_data_writes", "card_handoff", "card_read_summary_reset",
                    "card_data_writes_reset"):
            self.assertTrue(self.p.ask(cmd, id=4)["ok"], cmd)
        self.assertEqual(self.p.ask("card_read_summary")["count"], 0)

    def test_24_serial_card_spu_and_audio_state(self):
        state = self.p.ask("sio_state", id=24)
        self.assertGreater(state["mc_cmds"], 0)
        mc = self.p.ask("mc_status")
        self.assertEqual(mc["slot0"]["present"], True)
        self.assertEqual(mc["slot0"]["magic"], "MC")  # a formatted card starts with "MC"
        self.assertEqual(self.p.ask("card_buffer_dump", slot=0, len=2)["hex"], "4d43")
        self.assertEqual(self.p.ask("card_buffer_dump", slot=0, offset=131000, len=1000)["len"], 72)
        for fields, err in (({"slot": 2}, "bad slot"), ({"offset": 131073}, "bad offset"), ({"len": 0}, "bad len")):
            self.assertEqual(self.p.ask("card_buffer_dump", **fields)["error"], err)
        trace = self.p.ask("sio_trace", count=3)
        self.assertEqual(len(trace["entries"]), 3)
        seqs = [e["seq"] for e in trace["entries"]]
        self.assertEqual(seqs, sorted(seqs))
        self.assertLessEqual(seqs[-1], trace["total"])
        window = self.p.ask("sio_trace_window", seq=seqs[1], before=0, after=0)
        self.assertEqual([e["seq"] for e in window["entries"]], [seqs[1]])
        self.assertEqual(self.p.ask("sio_trace_window")["error"], "missing seq")
        # The demo plays an SPU sample: a key-on with its voice.
        events = self.p.ask("spu_events", count=4096)
        self.assertTrue(any(e["kind"] == "KEYON" for e in events["events"]), events["total"])
        self.assertEqual(len(self.p.ask("spu_voices")["voices"]), 24)
        self.assertEqual(self.p.ask("spu_ram", addr=0x7FFF0, len=64)["len"], 16)
        self.assertEqual(self.p.ask("spu_ram", addr=0x80000)["hex"], "")
        self.assertEqual(self.p.ask("spu_ram", len=0)["len"], 1)
        self.assertEqual(self.p.ask("spu_events_reset", id=5), {"id": 5, "ok": True})
        self.assertEqual(self.p.ask("spu_events")["events"], [])
        for cmd in ("spu_status", "audio_events", "sio_arm_audit"):
            self.assertTrue(self.p.ask(cmd, id=6)["ok"], cmd)

    def test_25_mmio_traces(self):
        writes = self.p.ask("mmio_dump", newest=1, count=3, id=25)
        self.assertGreater(writes["total"], 1000)  # the demo drew through the GPU ports
        self.assertEqual(len(writes["entries"]), 3)
        self.assertGreater(writes["entries"][0]["seq"], writes["entries"][1]["seq"])
        gp0 = self.p.ask("mmio_dump", addr="0x1F801810", count=2)
        self.assertTrue(gp0["entries"] and all(e["addr"] == "0x1F801810" for e in gp0["entries"]))
        # The built-in read ranges: CD-ROM registers and the interrupt registers.
        self.assertEqual(self.p.ask("rtrace_ranges")["count"], 2)
        reads = self.p.ask("rtrace_dump", count=50)
        self.assertGreater(reads["total"], 0)
        self.assertTrue(all(0x1F801800 <= int(e["addr"], 16) < 0x1F801804 or 0x1F801070 <= int(e["addr"], 16) < 0x1F801078
                            for e in reads["entries"]))
        self.assertEqual(self.p.ask("rtrace_stats")["total"], reads["total"])
        for n in range(6):
            self.assertEqual(self.p.ask("rtrace_arm", lo="0x1F801100", hi="0x1F801110")["slot"], 2 + n)
        self.assertEqual(self.p.ask("rtrace_arm", lo="0x1F801100", hi="0x1F801110")["error"], "max ranges reached")
        self.assertEqual(self.p.ask("mmio_clear", id=3), {"id": 3, "ok": True})
        self.assertEqual(self.p.ask("mmio_dump")["total"], 0)

    def test_26_restore_and_thread_traces(self):
        # Every return from the demo's interrupts resumes a saved context.
        restores = self.p.ask("restore_trace", count=3, id=26)
        self.assertGreater(restores["total"], 30)
        self.assertEqual(len(restores["entries"]), 3)
        last = restores["entries"][-1]
        self.assertEqual(last["seq"], restores["total"] - 1)
        self.assertIn(last["name"], ("restore_escape", "rfe_escape", "restore_resume", "rfe_resume"))
        window = self.p.ask("restore_trace_window", byte_seq=last["byte_seq"], before=0, after=0)
        self.assertTrue(window["entries"] and all(e["byte_seq"] == last["byte_seq"] for e in window["entries"]))
        self.assertEqual(self.p.ask("restore_trace_window")["error"], "missing byte_seq")
        # The demo switches no threads: the trace is empty, its reply whole.
        self.assertEqual(self.p.ask("thread_trace", id=3),
                         {"id": 3, "ok": True, "total": 0, "available": 0, "entries": [], "emitted": 0, "oldest_seq": 0})
        for cmd in ("thread_ctx_ring", "probe_trace", "thread_trace_clear", "probe_clear"):
            self.assertTrue(self.p.ask(cmd, id=4)["ok"], cmd)
        self.assertEqual(self.p.ask("restore_trace_clear", id=5), {"id": 5, "ok": True})
        self.assertEqual(self.p.ask("restore_trace")["total"], 0)

    def test_27_serial_control_register_trace(self):
        trace = self.p.ask("sio_ctrl_reg_trace", count=4, id=27)
        self.assertGreater(trace["total"], 4)  # pad and card reads select the port every frame
        self.assertEqual(len(trace["entries"]), 4)
        last = trace["entries"][-1]
        self.assertEqual(last["seq"], trace["total"] - 1)
        window = self.p.ask("sio_ctrl_reg_window", byte_seq=last["byte_seq"], before=0, after=0)
        self.assertTrue(any(e["seq"] == last["seq"] for e in window["entries"]))
        self.assertEqual(self.p.ask("sio_ctrl_reg_window")["error"], "missing byte_seq")
        self.assertEqual(self.p.ask("sio_ctrl_reg_clear", id=2), {"id": 2, "ok": True})
        self.assertEqual(self.p.ask("sio_ctrl_reg_trace")["total"], 0)

    def test_28_cdrom_loading_controls(self):
        # The demo reads its data sectors from the disc (by CPU transfers: the DMA read log stays
        # empty); each sector's timing record carries its LBA.
        timing = self.p.ask("cdrom_timing_dump", tail=4096, id=28)
        self.assertGreater(timing["total"], 0)
        lba = timing["entries"][-1]["lba"]
        self.assertEqual(timing["entries"][-1]["data"], 1)
        only = self.p.ask("cdrom_timing_dump", tail=4096, lba_lo=lba, lba_hi=lba)["entries"]
        self.assertTrue(only and all(e["lba"] == lba for e in only))
        stats = self.p.ask("cdrom_timing")
        self.assertEqual(stats["records"], timing["total"])
        bursts = self.p.ask("cdrom_bursts")
        self.assertEqual(sum(b["sectors"] for b in bursts["bursts"]), stats["data_sectors"])
        log = self.p.ask("cd_read_log", tail=100000)
        self.assertEqual(len(log["entries"]), log["count"])
        self.assertEqual(self.p.ask("cd_read_log", max_entries=0)["entries"], [])
        self.assertEqual(self.p.ask("cdrom_timing_dump", lba_lo=100, lba_hi=50)["entries"], [])
        rate = self.p.ask("cdrom_instant_rate")["instant_max_per_frame"]
        self.assertEqual(self.p.ask("cdrom_instant_rate", n=-4)["instant_max_per_frame"], rate)
        self.assertEqual(self.p.ask("cdrom_instant_rate", n=7)["instant_max_per_frame"], 7)
        self.assertEqual(self.p.ask("disc_select")["error"], "no multi-disc roster registered")

    def test_29_load_turbo_and_audio(self):
        state = self.p.ask("turbo_loads", id=29)
        self.assertEqual(self.p.ask("turbo_loads", n=2)["enabled"], state["enabled"])  # 2 only reads
        self.assertEqual(self.p.ask("turbo_loads", n=1)["enabled"], 1)
        self.assertEqual(self.p.ask("turbo_loads", n=0)["enabled"], 0)
        self.assertEqual(self.p.ask("turbo_audio_sink", n=1)["enabled"], 1)
        self.assertEqual(self.p.ask("turbo_audio_sink", n=-5)["enabled"], 1)
        edges = self.p.ask("load_transitions", count=512)
        self.assertGreater(edges["total"], 0)  # the demo's loading began and ended
        self.assertEqual([e["seq"] for e in edges["edges"]][-1], edges["total"] - 1)
        stats = self.p.ask("audio_stats")
        self.assertEqual([t["name"] for t in stats["taps"]], ["spu_out", "cd_in", "host"])
        self.assertGreater(stats["taps"][0]["frames"], 0)  # the SPU rendered the demo's sample
        self.assertEqual(self.p.ask("audio_wav", id=7), {"id": 7, "ok": False, "err": "missing path"})
        reply = self.p.ask("audio_wav", path="../out.wav")
        self.assertIn("plain file name", reply["err"])
        self.assertFalse(os.path.exists(os.path.join(self.p.dir, "out.wav")))

    def test_30_core_rings_and_serial_pacing(self):
        irq = self.p.ask("irqctx_ring", count=4, id=30)
        self.assertGreater(irq["total"], 30)  # one record per interrupt delivery, VBlank at least
        self.assertEqual([e["seq"] for e in irq["entries"]], list(range(irq["total"] - 4, irq["total"])))
        frame = irq["entries"][-1]["frame"]
        same = self.p.ask("irqctx_ring", count=4096, frame_lo=frame, frame_hi=frame)
        self.assertTrue(same["entries"] and all(e["frame"] == frame for e in same["entries"]))
        disp = self.p.ask("disp_ring", count=3)
        self.assertEqual([e["seq"] for e in disp["entries"]], list(range(disp["total"] - 3, disp["total"])))
        # The same dispatch in both rings: the core keeps the address, the server its physical form.
        self.assertEqual(int(disp["entries"][-1]["target"], 16) & 0x1FFFFFFF,
                         int(self.p.ask("dispatch_tail", count=1)["addrs"][0], 16))
        for cmd in ("d44_ring", "sp_ring", "sio_burst_stats"):
            self.assertTrue(self.p.ask(cmd, id=2)["ok"], cmd)
        self.assertIn(self.p.ask("pace_state")["sio_model"], ("cycle_paced", "access_legacy"))
        cur = self.p.ask("frame")["frame"]
        self.assertEqual(self.p.ask("capture_freeze", frame=cur + 100)["frozen"], 0)
        self.assertEqual(self.p.ask("capture_freeze")["freeze_frame"], cur + 100)
        self.assertEqual(self.p.ask("capture_freeze", frame=5)["frozen"], 1)
        self.assertEqual(self.p.ask("capture_freeze", frame=0)["frozen"], 0)

    def test_31_dirty_ram_statistics(self):
        stats = self.p.ask("dirty_ram_stats", id=31)
        self.assertEqual(len(stats["dirty_bitmap_words"]), 16)  # one bit per 4 KiB page of 2 MiB
        self.assertEqual(len(stats["text_modified_bitmap_words"]), 16)
        self.assertEqual(stats["dirty_bitmap"], stats["dirty_bitmap_words"][0])
        self.assertEqual(stats["per_pc_emitted"], len(stats["per_pc"]))
        skipped = self.p.ask("dirty_ram_stats", skip=stats["per_pc_matching"] + 5)
        self.assertEqual((skipped["per_pc"], skipped["per_pc_skipped"]), ([], stats["per_pc_matching"]))
        self.assertTrue(self.p.ask("dirty_ram_unsupported", id=2)["ok"])

    def test_32_event_ring(self):
        tail = self.p.ask("event_ring_tail", n=3, id=32)
        self.assertGreater(tail["ring"]["total"], 0)
        self.assertLessEqual(len(tail["ring"]["events"]), 3)
        reply = self.p.ask("event_ring_dump", path="events.json")
        self.assertTrue(reply["ok"], reply)
        with open(os.path.join(self.p.dir, "debug_out", "events.json")) as f:
            self.assertEqual(json.load(f)["total"], tail["ring"]["total"])
        self.assertIn("plain file name", self.p.ask("event_ring_dump", path="../e.json")["error"])
        self.assertEqual(self.p.ask("event_ring_clear"), {"id": 0, "ok": True, "cleared": True})
        self.assertEqual(self.p.ask("event_ring_tail")["ring"]["total"], 0)
        for mode, want in (("conservative", "conservative"), ("fast", "normal")):
            self.assertEqual(self.p.ask("overlay_native_event_granularity", mode=mode)["event_granularity"], want)

    def test_33_pc_probes(self):
        self.assertTrue(self.p.wait_line("zandrel: pc_probe armed (2 pcs)", 10))  # 0xB0 given twice
        dump = self.p.ask("pc_probe_dump", id=33)
        self.assertEqual((dump["armed"], dump["n_pcs"], dump["sample_max"]), (1, 2, 48))
        b0 = dump["slots"][0]
        self.assertEqual(b0["pc"], "0x000000B0")
        # Every B0 call the BIOS-call ring saw entered the vector through the dispatcher.
        calls = sum(c["count"] for c in self.p.ask("bioscall_dump", table="0xB0")["counts"])
        self.assertEqual(b0["count"], calls)
        self.assertEqual(dump["samples_n"], min(48, dump["slots"][0]["count"] + dump["slots"][1]["count"]))
        self.assertEqual(self.p.ask("pc_probe_arm", id=5)["error"], "pc_probe_arm needs pcs=... and/or nd_intro=1..5")
        self.assertEqual(self.p.ask("pc_probe_dump")["n_pcs"], 0)
        armed = self.p.ask("pc_probe_arm", nd_intro=7, pcs="0x80010000", n=100)
        self.assertEqual((armed["n_pcs"], armed["sample_max"]), (10, 64))  # preset 1 (9 PCs) and one more
        self.assertEqual(self.p.ask("pc_probe_clear"), {"id": 0, "ok": True})

    def test_34_cycle_watch_records_the_b0_calls(self):
        self.assertTrue(self.p.wait_line("zandrel: cyc_watch armed from boot pc=0x800000B0 end=0x00000000 n=3", 10))
        calls = sum(c["count"] for c in self.p.ask("bioscall_dump", table="0xB0")["counts"])
        self.assertGreaterEqual(calls, 3)
        dump = self.p.ask("cyc_watch_dump", id=34)
        self.assertEqual({k: dump[k] for k in ("anchor", "anchor_phys", "end_phys", "region", "armed", "max_hits", "hits")},
                         {"anchor": "0x800000B0", "anchor_phys": "0x000000B0", "end_phys": "0x00000000", "region": 0,
                          "armed": 0, "max_hits": 3, "hits": 3})  # disarmed at its limit
        self.assertEqual([(e["hit_index"], e["pc"]) for e in dump["entries"]],
                         [(0, "0x000000B0"), (1, "0x000000B0"), (2, "0x000000B0")])
        cycles = [e["cycles"] for e in dump["entries"]]
        self.assertEqual(cycles, sorted(set(cycles)))  # absolute cycle counts, each call once
        self.assertEqual(self.p.ask("cyc_watch", id=3, pc="0xA0", end="0x800000B0", n=5000),
                         {"id": 3, "ok": True, "anchor": "0x000000A0", "anchor_phys": "0x000000A0",
                          "end": "0x800000B0", "end_phys": "0x000000B0", "region": 1, "max_hits": 1024})
        self.assertEqual(self.p.ask("cyc_watch_dump")["entries"], [])  # armed from an empty table
        self.assertEqual(self.p.ask("cyc_watch", n=2)["error"], "cyc_watch requires pc")
        self.assertEqual(self.p.ask("cyc_watch_clear"), {"id": 0, "ok": True})
        cleared = self.p.ask("cyc_watch_dump")
        self.assertEqual((cleared["armed"], cleared["hits"], cleared["anchor"], cleared["max_hits"]),
                         (0, 0, "0x00000000", 1024))

    def test_35_rings_that_nothing_records_answer_their_empty_forms(self):
        # Golden replies of the traces whose recorders no part of the program has.
        table = [
            ("sreg_trace_dump", {"count": 0}, {"total": 0, "available": 0, "oldest_seq": 0, "entries": [],
                                               "emitted": 0}),
            ("sreg_trace_find", {"tcb": "0x1234"}, {"found": False, "total": 0, "entries": []}),
            ("sreg_trace_stats", {}, {"total": 0, "available": 0, "capacity": 262144}),
            ("sreg_trace_clear", {}, {}),
            ("evcb_walk_dump", {"count": 0}, {"total": 0, "entry_count": 0, "exit_count": 0, "shown": 0,
                                              "snapshots": []}),
            ("evcb_walk_stats", {}, {"total": 0, "entry_count": 0, "exit_count": 0, "unwound_count": 0,
                                     "pending_active": 0, "ring_cap": 4096, "max_entries": 32}),
            ("card_trace_dump", {"count": 70000}, {"total": 0, "count": 65536, "filtered": 0, "entries": []}),
            ("card_trace_dump", {"addr_lo": "0x80"}, {"total": 0, "count": 200, "filtered": 1, "entries": []}),
            ("card_mgr_trace", {"before": 0}, {"total": 0, "oldest": 0, "entries": []}),
            ("card_mgr_clear", {}, {}),
            ("chain_trace", {}, {"total": 0, "available": 0, "entries": []}),
            ("sio_pc_trace", {"addr_lo": "0x10"}, {"total": 0, "available": 0, "entries": []}),
            ("sio_pc_window", {"byte_seq": 7}, {"total": 0, "available": 0, "byte_seq": 7, "entries": [],
                                                "emitted": 0}),
            ("dirty_block_log", {}, {"total": 0, "available": 0, "target_lo": "0x00000000",
                                     "target_hi": "0xFFFFFFFF", "entries": [], "emitted": 0}),
        ]
        for n, (cmd, fields, want) in enumerate(table):
            self.assertEqual(self.p.ask(cmd, id=350 + n, **fields), dict({"id": 350 + n, "ok": True}, **want), cmd)
        self.assertEqual(self.p.ask("sio_pc_window")["error"], "missing byte_seq")
        self.assertEqual(self.p.ask("dirty_block_dump_file", path="blocks.json"),
                         {"id": 0, "ok": True, "file": "blocks.json", "entries": 0})
        with open(os.path.join(self.p.dir, "debug_out", "blocks.json")) as f:
            self.assertEqual(json.load(f), [])
        self.assertIn("plain file name", self.p.ask("dirty_block_dump_file", path="../b.json")["error"])

    def test_36_interpreter_freeze_and_watch_settings(self):
        regs = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"]
        self.assertEqual(self.p.ask("insn_freeze", id=36, addr="0x80123456", nth=3),
                         {"id": 36, "ok": True, "freeze_addr": "0x00123456", "nth": 3})
        self.assertEqual(self.p.ask("insn_freeze"), {"id": 0, "ok": True, "freeze_addr": "0x00123456", "nth": 1})
        status = self.p.ask("insn_freeze_status")
        self.assertEqual({k: status[k] for k in ("freeze_addr", "nth", "count", "frozen")},
                         {"freeze_addr": "0x00123456", "nth": 1, "count": 0, "frozen": 0})
        self.assertEqual(self.p.ask("dirty_insn_gate", lo="0x80010000"),
                         {"id": 0, "ok": True, "gate_lo": "0x80010000", "gate_hi": "0x00000000"})
        self.assertEqual(self.p.ask("insn_freeze_target", target="0x8001A954"),
                         {"id": 0, "ok": True, "freeze_on_target": "0x8001A954"})
        snap = self.p.ask("insn_freeze_snapshot")
        self.assertEqual((snap["valid"], snap["target"], list(snap["regs"])), (0, "0x8001A954", regs))
        smear = self.p.ask("s3_smear_watch", lo="0x100")  # lo without hi arms nothing
        self.assertEqual((smear["armed"], smear["lo"], smear["hi"], smear["valid"]), (False, "0x00000100", "0x00000000", 0))
        self.assertTrue(self.p.ask("s3_smear_watch", lo="0x100", hi="0x200")["armed"])
        ra = self.p.ask("ra_load_watch", value="0xDEAD")
        self.assertEqual((ra["watch"], ra["valid"], list(ra["regs"])), ("0x0000DEAD", 0, regs))
        self.assertTrue(self.p.wait_either("the instruction gate is stored, but the interpreter does not watch it", 10))

    def test_37_overlay_and_code_loading_controls(self):
        table = [
            ("overlay_native_off", {}, {"native_exec": 0}),
            ("overlay_native_on", {}, {"native_exec": 1}),
            ("overlay_diff_on", {}, {"diff_mode": 1}),
            ("overlay_diff_off", {}, {"diff_mode": 0}),
            ("overlay_rescan", {}, {}),
        ]
        for n, (cmd, fields, want) in enumerate(table):
            self.assertEqual(self.p.ask(cmd, id=370 + n, **fields), dict({"id": 370 + n, "ok": True}, **want), cmd)
        self.assertEqual(self.p.ask("overlay_static_entries")["error"],
                         "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)")
        run = self.p.ask("autocompile_run")
        self.assertEqual((run["ok"], run["started"] in (0, 1), isinstance(run["backend"], str)), (True, True, True))
        self.assertTrue(self.p.ask("overlay_capture_dump")["ok"])
        fp = self.p.ask("overlay_fp_dump", path="fp.json")
        self.assertEqual((fp["ok"], fp["file"]), (True, "fp.json"), fp)
        self.assertTrue(os.path.exists(os.path.join(self.p.dir, "debug_out", "fp.json")))
        self.assertIn("plain file name", self.p.ask("overlay_fp_dump", path="/tmp/fp.json")["error"])
        # Dirty pages from 0x10000 up: each run of pages is one file named by its CRC, in debug_out only.
        stats = self.p.ask("dirty_ram_stats")
        dump = self.p.ask("overlay_dump", lo="0x10800", dir="ovl")
        self.assertTrue(dump["ok"], dump)
        words = [int(w, 16) for w in stats["dirty_bitmap_words"]]
        dirty = [p for p in range(16, 512) if words[p // 32] >> (p % 32) & 1]
        self.assertEqual(sum(r["size"] for r in dump["regions"]), 4096 * len(dirty))
        for r in dump["regions"]:
            path = os.path.join(self.p.dir, "debug_out", "ovl", r["file"])
            with open(path, "rb") as f:
                data = f.read()
            self.assertEqual((len(data), "0x%08X" % zlib.crc32(data), r["file"]),
                             (r["size"], r["crc32"], r["crc32"][2:] + ".bin"))
            head = self.p.ask("read_ram", addr="0x%X" % (0x80000000 + r["addr"]), len=64)
            self.assertEqual(head["hex"].lower(), data[:64].hex())
        self.assertIn("plain file name", self.p.ask("overlay_dump", dir="../x")["error"])
        # A dump folder that is a file or a link is refused, and nothing is written through it.
        out = os.path.join(self.p.dir, "debug_out")
        with open(os.path.join(out, "ovlfile"), "w"):
            pass
        elsewhere = tempfile.mkdtemp(prefix="dbgsrv_elsewhere_")
        os.symlink(elsewhere, os.path.join(out, "ovllink"))
        try:
            for name in ("ovlfile", "ovllink"):
                self.assertEqual(self.p.ask("overlay_dump", lo="0x10000", dir=name)["error"],
                                 "the dump folder is not a folder", name)
            self.assertEqual(os.listdir(elsewhere), [])
        finally:
            shutil.rmtree(elsewhere, ignore_errors=True)

    def test_37b_lazy_candidates_without_an_overlay_cache(self):
        # The demo has no overlay cache, so the lazy index was never built: the dump lists nothing
        # and the program goes on answering.
        req = {"cmd": "overlay_candidates", "id": 379, "pc": "0x80010000", "lazy": 1, "token": self.p.token}
        reply = json.loads(self.p.raw((json.dumps(req) + "\n").encode(), timeout=20))
        self.assertEqual((reply["id"], reply["ok"], reply["candidates"]["entries"]), (379, True, []), reply)
        self.assertRegex(reply["candidates"]["recovered_region"], r"^0x[0-9A-F]{8}$")
        self.assertEqual(self.p.ask("ping", id=380)["pong"], True)
        self.assertIn("frame", self.p.ask("frame", id=381))

    def test_20b_freeze_check_before_the_entry_trace_is_cleared(self):
        fc = self.p.ask("freeze_check", id=38, window=100000)
        self.assertEqual((fc["ok"], fc["window"], fc["paused"], fc["client_connected"]), (True, 65536, 0, 0))
        self.assertEqual(fc["recent_total"], min(65536, fc["fn_entry_total"]))
        self.assertEqual(fc["frame_count"], self.p.ask("frame")["frame"])
        hist = fc["hist"]
        self.assertTrue(0 < len(hist) <= 16)
        counts = [h["count"] for h in hist]
        self.assertEqual(counts, sorted(counts, reverse=True))
        funcs = [int(h["func"], 16) for h in hist]
        self.assertTrue(int(fc["recent_func_min"], 16) <= min(funcs) <= max(funcs) <= int(fc["recent_func_max"], 16))
        self.assertEqual(self.p.ask("freeze_check", window=0)["window"], 1)

    def test_39_reply_members_in_their_documented_order(self):
        # One or more commands of each family: the reply's members, in order, after id and ok.
        table = [
            ("turbo_state", ["enabled"]),
            ("input_route_status", ["active", "steps", "index", "remaining"]),
            ("idle_skip", ["enabled", "skips", "cycles_skipped", "last_pc", "last_quantum"]),
            ("lockstep", ["lockstep"]),
            ("latency", ["summary"]),
            ("stack_profile", ["sp"]),
            ("vk_perf", ["vk_perf"]),
            ("game_options", ["go"]),
            ("phase_profile", ["window_s", "samples", "interp_samples", "interp_share", "native_samples",
                               "native_share", "static_samples", "static_share", "gpu_samples", "gpu_share",
                               "other_samples", "other_share", "exc_samples", "exc_share", "samples_total",
                               "interp_total"]),
            ("irq_state", ["i_stat", "i_mask", "pending", "cop0_sr", "IEc", "IM2", "BEV", "dpcr", "dicr"]),
            ("timers_state", ["timers"]),
            ("vblank_rate", ["cycle_paced_raise", "delivered", "pollhack_raise", "doff_min", "doff_max", "doff_cnt",
                             "video_standard", "vblank_cycles", "hblank_cycles", "lines_per_frame",
                             "video_standard_changes"]),
            ("cycles_to_next_event", ["i_stat", "i_mask", "cycles_to_next_event", "timers", "cdrom", "dma", "sio"]),
            ("thread_trace", ["total", "available", "entries", "emitted", "oldest_seq"]),
            ("sreg_trace_stats", ["total", "available", "capacity"]),
            ("bios_info", ["image_id", "sha256", "crc32", "size", "bundled", "kbless_ram_lo", "kbless_ram_hi",
                           "kbless_rom_off", "shell_entry_phys", "deliver_event_ret", "image_wordsum",
                           "loaded_wordsum", "match"]),
            ("hle_dump", ["backend", "boot_skip", "boot_turbo_active", "total"]),
            ("evcb_walk_stats", ["total", "entry_count", "exit_count", "unwound_count", "pending_active", "ring_cap",
                                 "max_entries"]),
            ("card_trace_dump", ["total", "count", "filtered", "entries"]),
            ("fn_stats", ["entry_total", "exit_total", "stack_top", "unmatched_returns", "stack_overflows",
                          "tail_calls", "entry_capacity", "exit_capacity", "filter_lo", "filter_hi", "active",
                          "direct_seen", "direct_no_cpu", "direct_filtered"]),
            ("dispatch_stats", ["static_hits", "miss_total", "miss_unique", "segment_miss_total",
                                "segment_miss_unique"]),
            ("dispatch_tail", ["total", "count", "addrs"]),
            ("fntrace_armed", ["count", "targets"]),
            ("chain_trace", ["total", "available", "entries"]),
            ("dirty_ram_unsupported", ["aborts", "midblock", "entry", "entry_ra", "entry_sp", "entry_insns",
                                       "last_pc", "last_insn", "reason"]),
            ("ce_profile", ["ce"]),
            ("overlay_candidates", ["candidates"]),
            ("overlay_native_ring", ["ring"]),
            ("overlay_shadow_dump", ["shadow"]),
            ("overlay_shadow_detail", ["detail"]),
            ("overlay_native_block", ["count", "hits", "blocked"]),
            ("overlay_cps_probe", ["probe_pc", "count", "chosen_addr", "ci", "chosen_nranges", "cands_in_range",
                                   "crc_matched", "outcome"]),
            ("autocompile_status", ["autocapture_enabled", "triggers", "futile_skips", "backoff_mult", "last_pressure",
                                    "last_insns_pressure", "autocapture", "compile"]),
            ("callret_watch", ["armed", "lo", "hi", "total", "entries"]),
            ("dirty_flow_log", ["total", "available", "target_lo", "target_hi", "entries", "emitted"]),
            ("dirty_insn_log", ["total", "available", "pc_lo", "pc_hi", "changed_only", "entries", "emitted"]),
            ("cd_overwrite", ["overwrites", "first", "last"]),
        ]
        for n, (cmd, keys) in enumerate(table):
            reply = self.p.ask(cmd, id=390 + n)
            self.assertEqual(list(reply)[:2], ["id", "ok"], cmd)
            self.assertEqual(list(reply)[2:], keys, cmd)

    def test_98_only_commands_waiting_for_unbuilt_producers_refuse(self):
        # Every row of the command table, asked bare: the ones still refused as not available are
        # exactly those whose producer is not built (NOT_BUILT).
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "runtime", "debug",
                              "debug_commands.c")
        with open(source) as f:
            names = re.findall(r'^\s*\{"([a-z0-9_]+)", h_[a-z0-9_]+\},', f.read(), re.M)
        self.assertEqual(len(names), 310)
        refused = []
        for n, name in enumerate(names):
            if name == "quit":
                continue
            text = self.p.raw((json.dumps({"cmd": name, "id": 5000 + n, "token": self.p.token}) + "\n").encode())
            if name == "synth_recurse":  # answers nothing: the connection closes without a reply
                self.assertEqual(text, "")
                continue
            reply = json.loads(text)
            self.assertEqual(reply.get("id"), 5000 + n, name)
            if reply.get("error") == "command not available in this build yet":
                refused.append(name)
        print("\nrefused as not available (%d): %s" % (len(refused), " ".join(refused)), file=sys.stderr)
        self.assertEqual(sorted(refused), sorted(NOT_BUILT))

    def test_99_quit_stops_in_order_with_exit_0(self):
        self.assertEqual(self.p.ask("quit", id=77), {"id": 77, "ok": True})
        self.assertEqual(self.p.proc.wait(120), 0, self.p.output())
        self.assertTrue(self.p.wait_line("zandrel: stopping on the debug client's quit", 60), self.p.output())
        with open(os.path.join(self.p.dir, "psx_last_run_report.json")) as f:
            report = json.load(f)
        self.assertEqual(report["exit_origin"], "tcp_quit")
        self.assertTrue(os.path.exists(os.path.join(self.p.dir, "card1.mcd")))


class DebugServerRingMemory(unittest.TestCase):
    """Clearing the trace rings commits no memory: a clear gives the ring back, and the next record
    makes it again (zeroed)."""

    def test_clears_commit_no_memory_and_recording_goes_on(self):
        p = Program(ARGS.program)
        try:
            p.start({"PSX_DEBUG_HOLD": "1"})
            self.assertTrue(p.wait_line("the debug server stays up", 300), p.output())

            def rss_mib():
                with open("/proc/%d/status" % p.proc.pid) as f:
                    return next(int(l.split()[1]) for l in f if l.startswith("VmRSS")) / 1024

            before = rss_mib()
            for cmd in ("wtrace_reset", "wtrace_boot_reset", "wtrace_all_reset", "wtrace_trans_reset",
                        "call_focus_reset", "mmio_clear", "rtrace_clear", "thread_trace_clear",
                        "restore_trace_clear", "probe_clear", "sio_ctrl_reg_clear", "fn_clear"):
                self.assertEqual(p.ask(cmd, id=6), {"id": 6, "ok": True}, cmd)
            self.assertLess(rss_mib() - before, 32)  # zeroing the rings in place made ~280 MiB resident
            self.assertEqual(p.ask("wtrace_all_stats")["total"], 0)
            p.ask("write_ram", addr="0x801FF600", val="0x77")
            got = p.ask("wtrace_all_dump", addr_lo="0x1FF600", addr_hi="0x1FF601")
            self.assertEqual([e["new"] for e in got["entries"]], ["0x00000077"])
            self.assertEqual(p.ask("quit"), {"id": 0, "ok": True})
            self.assertEqual(p.proc.wait(120), 0)
        finally:
            p.close()


class DebugServerStartup(unittest.TestCase):
    """A server that was asked for and cannot start stops the run with one line and exit 1."""

    def run_program(self, *args):
        p = Program(ARGS.program)
        try:
            env = {k: v for k, v in os.environ.items() if k in ("PATH", "HOME") or k.endswith("SAN_OPTIONS")}
            r = subprocess.run([p.exe, "--headless"] + list(args), cwd=p.dir, env=env, capture_output=True,
                               timeout=300)
            return r.returncode, r.stdout.decode(), r.stderr.decode()
        finally:
            p.close()

    def test_port_that_is_not_a_number(self):
        code, out, err = self.run_program("--debug-port", "43x")
        self.assertEqual(code, 1, out + err)
        self.assertEqual([l for l in err.splitlines() if "debug" in l],
                         ["zandrel: --debug-port must be a port number 0..65535, not '43x'"])
        self.assertNotIn("demo: start", out + err)

    def test_port_already_taken(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            code, out, err = self.run_program("--debug-port", str(port))
        self.assertEqual(code, 1, out + err)
        self.assertEqual([l for l in err.splitlines() if "debug" in l],
                         ["zandrel: debug server could not start: cannot listen on 127.0.0.1:%d: Address "
                          "already in use" % port])


class DebugServerSaveStates(unittest.TestCase):
    """Save a slot, change memory, load the slot back: on the long-running demo variant, which is
    still running while the requests are served at its safe points."""

    def test_save_change_load_round_trip(self):
        if not ARGS.loop_program:
            self.skipTest("the long-running demo variant is not part of this build")
        p = Program(ARGS.loop_program)
        try:
            p.start({"PSX_DEBUG_WAIT": "1"})
            addr = "0x801FF200"
            self.assertEqual(p.ask("write_ram", addr=addr, val="0xAA")["ok"], True)
            self.assertEqual(p.ask("savestate", id=21, slot=3, op="save"), {"id": 21, "ok": True, "op": "save", "slot": 3})
            deadline = time.time() + 120
            while time.time() < deadline and '"slots_present":[0,0,0,1' not in json.dumps(
                    p.ask("savestate_status"), separators=(",", ":")):
                time.sleep(0.05)
            self.assertIn('"last_ok":1', json.dumps(p.ask("savestate_status"), separators=(",", ":")))
            p.ask("write_ram", addr=addr, val="0x55")
            self.assertEqual(p.ask("savestate", slot=3, op="load")["ok"], True)
            deadline = time.time() + 120
            while time.time() < deadline and p.ask("read_ram", addr=addr)["hex"] != "aa":
                time.sleep(0.05)
            self.assertEqual(p.ask("read_ram", addr=addr)["hex"], "aa")
            self.assertTrue(p.wait_line("zandrel: osd: Loaded slot 3", 60), p.output())
            self.assertEqual(p.ask("quit", id=6), {"id": 6, "ok": True})
            self.assertEqual(p.proc.wait(120), 0)
        finally:
            p.close()


class DebugServerAfterFatalHalt(unittest.TestCase):
    """After a fatal halt the server stays up for post-mortem queries; quit ends the failed run."""

    def test_post_mortem_queries_then_quit(self):
        p = Program(ARGS.program)
        try:
            p.start({"PSX_EXIT_HALT": "1"})
            deadline = time.time() + 300
            while time.time() < deadline and not any("emulation halted" in l for l in p.err):
                self.assertIsNone(p.proc.poll(), p.output() + "".join(p.err))
                time.sleep(0.1)
            self.assertGreater(p.ask("frame")["frame"], 30)
            self.assertEqual(p.ask("quit", id=5), {"id": 5, "ok": True})
            self.assertEqual(p.proc.wait(120), 1)
        finally:
            p.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--no-savestates", action="store_true")
    parser.add_argument("--loop-program", default="")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
