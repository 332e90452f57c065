# Shared pieces of the fault tests, which drive the launcher under Wine from the Linux side: the
# Wine prepared by cmake/wine-env.sh, an installation laid out on disk, a pending patch with the
# files it replaces, and the check that no update was lost or left half written.
import contextlib
import ctypes
import hashlib
import os
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIPPED = 77  # ctest's code for a test this host cannot run
# The files every run writes besides what it was asked to: the diagnostics and the run log, with
# the previous run's log.
RUN_FILES = {"output.txt", "quorvanta-log.txt", "quorvanta-log.old.txt"}


def wine_state():
    """$QUORVANTA_WINE_STATE, or else the state folder of the Wine lane that ctest gave this test
    (cmake/WineTests.cmake): CTEST_RESOURCE_GROUP_0_WINE reads "id:3,slots:1" for lane 3."""
    state = os.environ.get("QUORVANTA_WINE_STATE")
    lane = os.environ.get("CTEST_RESOURCE_GROUP_0_WINE")
    lanes = os.environ.get("QUORVANTA_WINE_LANES")
    if state or not lane or not lanes:
        return state
    number = lane.split(",")[0].removeprefix("id:")
    return os.path.join(lanes, f"wine-state-{number}")


class Wine:
    """The Wine of wine_state(); exits with SKIPPED where this host cannot run it."""

    def __init__(self):
        state = wine_state()
        if not state or not os.path.isfile(os.path.join(state, "env")):
            sys.exit("QUORVANTA_WINE_STATE does not name a Wine prepared by cmake/wine-env.sh")
        settings = {}
        with open(os.path.join(state, "env")) as env_file:
            for line in env_file:
                name, _, value = line.strip().partition("=")
                settings[name] = value
        if settings.get("WINE_USABLE") != "1":
            print("skipped: this host cannot run that Wine")
            sys.exit(SKIPPED)
        self.loader = settings["WINE_LOADER"]
        self.prefix = settings["WINEPREFIX"]
        self.env = dict(os.environ)
        self.env.update(DISPLAY=settings["DISPLAY"], WINEPREFIX=self.prefix, WINEDEBUG="-all")

    def start_launcher(self, installation):
        """Starts .\\quorvanta.exe in the installation directory, as a user would."""
        return subprocess.Popen([self.loader, "quorvanta.exe"], cwd=installation, env=self.env,
                                stdin=subprocess.DEVNULL)

    def run_launcher(self, installation, limit=120):
        launcher = self.start_launcher(installation)
        try:
            return launcher.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            launcher.kill()
            launcher.wait()
            raise AssertionError(f"the launcher did not end within {limit} s")

    def kill_launcher(self, launcher):
        """kill -9 of a launcher started here; waits until no quorvanta.exe runs any more."""
        launcher.kill()
        launcher.wait()
        deadline = time.monotonic() + 10
        while self.running_launchers() and time.monotonic() < deadline:
            time.sleep(0.05)
        stray = self.running_launchers()
        if stray:
            raise AssertionError(f"quorvanta.exe still runs after the kill: {stray}")

    def running_launchers(self):
        """Process ids of every quorvanta.exe that runs in this test's Wine prefix."""
        found = []
        marker = ("WINEPREFIX=" + self.prefix).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/comm", "rb") as comm:
                    if comm.read().strip() != b"quorvanta.exe":
                        continue
                with open(f"/proc/{pid}/environ", "rb") as environ:
                    if marker in environ.read().split(b"\0"):
                        found.append(int(pid))
            except OSError:
                continue
        return found

    def stop_everything(self):
        """Ends the prefix's wineserver and its processes (the virtual desktop among them), so
        that tests after this one find the screen mode and the taskbar as a fresh start has them."""
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        subprocess.run(["wineserver", "-w"], env=self.env, check=False, timeout=60)


class Share:
    """The share of a test's kill points that this run takes: with --part K/N on the command line,
    part K of N takes every N-th kill point from the K-th on, so that N runs side by side (each
    one a ctest test) take every kill point once; without it, all of them. Each run prepares and
    calibrates on its own, and a time budget counts from its own start."""

    def __init__(self, number=1, count=1):
        if not 1 <= number <= count:
            raise ValueError(f"part {number} of {count}")
        self.number, self.count = number, count

    @staticmethod
    def take_from(argv):
        """The share that argv asks for; removes --part K/N from argv, so that the positional
        arguments stay where the script expects them."""
        if "--part" not in argv:
            return Share()
        at = argv.index("--part")
        number, _, count = argv[at + 1].partition("/")
        del argv[at:at + 2]
        return Share(int(number), int(count))

    def takes(self, index):
        """Whether this run takes the kill point with that index (counted from 0 over the whole
        test, in the order in which the whole test would make them)."""
        return index % self.count == self.number - 1

    def __str__(self):
        return f"part {self.number} of {self.count}" if self.count > 1 else "all kill points"


class KillTest:
    """What a fault test starts with: the programs from its command line, the share of its kill
    points it takes (--part K/N), the Wine, a work folder with the game's report in it, and its
    rounds, time budget and seed from QUORVANTA_FAULT_ROUNDS, QUORVANTA_FAULT_SECONDS and
    QUORVANTA_FAULT_SEED."""

    def __init__(self, name, rounds=1, seconds=0.0):
        # Ended from outside (a test time-out): still stop the launcher and Wine on the way out.
        signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended from outside"))
        self.share = Share.take_from(sys.argv)
        self.launcher_exe, self.stand_in_exe = sys.argv[1:3]
        self.wine = Wine()
        self.rounds = int(os.environ.get("QUORVANTA_FAULT_ROUNDS", str(rounds)))
        self.budget = float(os.environ.get("QUORVANTA_FAULT_SECONDS", str(seconds)))
        self.seed = int(os.environ.get("QUORVANTA_FAULT_SEED", random.randrange(1 << 30)))
        self.rng = random.Random(self.seed)
        self.work = tempfile.mkdtemp(prefix=f"quorvanta-{name}-")
        self.wine.env["STAND_IN_REPORT"] = windows_path(os.path.join(self.work,
                                                                     "game-report.txt"))


def poll_until(condition, launcher, limit=60):
    """Polls condition() until it holds or the launcher has ended or limit seconds have passed;
    returns whether it held."""
    deadline = time.monotonic() + limit
    while not condition() and launcher.poll() is None and time.monotonic() < deadline:
        time.sleep(0.001)
    return condition()


def time_whole_run(wine, installation, begun, ended, failure):
    """Times one whole run of the launcher on a fresh copy of the installation: from its start
    until begun(launcher) has seen the watched work begin, and from there until ended() holds.
    failure(status) describes what went wrong in the run, or is empty. Returns both times."""
    installation.reset()
    clock = Clock()
    launcher = wine.start_launcher(installation.path)
    if not begun(launcher):
        launcher.kill()
        launcher.wait()
        raise AssertionError("the watched work never started")
    started = clock.seconds()
    poll_until(ended, launcher, limit=120)
    finished = clock.seconds()
    problem = failure(launcher.wait(timeout=120))
    if problem:
        raise AssertionError(f"a clean run failed: {problem}")
    return started, finished - started


def windows_path(path):
    """The path under which Wine shows a Unix path (on drive Z:)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def runtime_backend_files():
    """The runtime's five backend files, relative to jre/ with forward slashes, as the launcher
    lists them in launcher/runtime_files.h: the one place that names them."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "launcher",
                          "runtime_files.h")
    with open(header) as source:
        files = re.findall(r'\{"\.\\\\jre\\\\([^"]*)"', source.read())
    if len(files) != 5:
        raise AssertionError(f"{header} names {len(files)} backend files, not 5")
    return [file.replace("\\\\", "/") for file in files]


def windows_text(*lines):
    return b"".join(line + b"\r\n" for line in lines)


def lay_out_launcher(installation, launcher_exe, stand_in_exe):
    """The launcher, settings that ask for no backend switch, and a game that ends at once."""
    os.makedirs(os.path.join(installation, "jre", "bin"), exist_ok=True)
    shutil.copyfile(launcher_exe, os.path.join(installation, "quorvanta.exe"))
    shutil.copyfile(stand_in_exe, os.path.join(installation, "jre", "bin", "javaw.exe"))
    with open(os.path.join(installation, "install.txt"), "wb") as settings:
        settings.write(windows_text(b"jre\\bin\\", b"world", b"main", b"32", b"none", b"game"))


def digest(path):
    """SHA-256 of a file's bytes, or None when there is no file."""
    try:
        with open(path, "rb") as data:
            hasher = hashlib.sha256()
            for block in iter(lambda: data.read(1 << 20), b""):
                hasher.update(block)
            return hasher.hexdigest()
    except (FileNotFoundError, IsADirectoryError, NotADirectoryError):
        return None


class Patch:
    """A pending update: new bytes for files under patch/, and what each destination held before
    (None where the destination did not exist)."""

    def __init__(self):
        self.new = {}  # relative path (with /) -> bytes
        self.old = {}  # relative path -> bytes or None

    def add(self, relative, new, old=None):
        self.new[relative] = new
        self.old[relative] = old

    def write(self, installation):
        for relative, new in self.new.items():
            write_file(os.path.join(installation, "patch", relative), new)
            if self.old[relative] is not None:
                write_file(os.path.join(installation, relative), self.old[relative])

    def digests(self):
        new = {path: hashlib.sha256(data).hexdigest() for path, data in self.new.items()}
        old = {path: None if data is None else hashlib.sha256(data).hexdigest()
               for path, data in self.old.items()}
        return new, old


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def mixed_patch(seed, small_files, big_sizes, directories=(8, 5, 4)):
    """About small_files files of mixed sizes in nested directories, and one big file per entry of
    big_sizes, in a directory of their own. A third of the files, and every second big one,
    replace an existing file whose old bytes differ."""
    rng = random.Random(seed)
    patch = Patch()
    sizes = [0, 1, 17, 512, 4096, 4097, 20000, 65536, 150000]
    level_1, level_2, level_3 = directories
    per_directory = -(-small_files // (level_1 * level_2 * level_3))
    count = 0
    for a in range(level_1):
        for b in range(level_2):
            for c in range(level_3):
                for f in range(per_directory):
                    if count == small_files:
                        break
                    relative = f"data/set{a}/part{b}/level{c}/item{f:02}.dat"
                    new = rng.randbytes(rng.choice(sizes))
                    old = rng.randbytes(rng.choice(sizes)) + b"old" if count % 3 == 0 else None
                    patch.add(relative, new, old)
                    count += 1
    for index, size in enumerate(big_sizes):
        old = rng.randbytes(1 << 20) if index % 2 == 0 else None
        patch.add(f"media/movie{index}.bin", rng.randbytes(size), old)
    return patch


class Outcome:
    """What a check of the installation found for each patch file."""

    def __init__(self):
        self.waiting = 0  # still under patch/, destination untouched or already complete
        self.placed = 0  # gone from patch/, complete at the destination
        self.leftovers = []  # files in the installation that are neither expected nor known
        self.faults = []

    def __str__(self):
        return f"{self.placed} placed, {self.waiting} waiting, {len(self.leftovers)} extra files"


def check_installation(installation, patch_digests, untouched, outcome=None):
    """Checks that every patch file is either still waiting, unchanged, or complete at its
    destination, and that no destination holds anything but its old or its complete new bytes.
    untouched maps other files of the installation to the digest they must keep."""
    new, old = patch_digests
    outcome = outcome or Outcome()
    for relative, new_digest in new.items():
        source = digest(os.path.join(installation, "patch", relative))
        destination = digest(os.path.join(installation, relative))
        if source is None:
            if destination == new_digest:
                outcome.placed += 1
            else:
                state = "missing" if destination is None else "different bytes"
                outcome.faults.append(f"{relative}: gone from patch/, destination {state}")
            continue
        outcome.waiting += 1
        if source != new_digest:
            outcome.faults.append(f"patch/{relative}: changed while waiting")
        if destination not in (old[relative], new_digest):
            state = "appeared" if old[relative] is None else "holds neither old nor new bytes"
            if destination is None:
                state = "lost its old bytes"
            outcome.faults.append(f"{relative}: partly written, destination {state}")
    for relative, expected in untouched.items():
        if digest(os.path.join(installation, relative)) != expected:
            outcome.faults.append(f"{relative}: not part of the patch, yet changed")
    known = set(new) | {"patch/" + path for path in new} | set(untouched)
    for directory, _, files in os.walk(installation):
        for name in files:
            relative = os.path.relpath(os.path.join(directory, name), installation)
            relative = relative.replace(os.sep, "/")
            if relative not in known:
                outcome.leftovers.append(relative)
    return outcome


def file_digests(installation, relatives):
    return {relative: digest(os.path.join(installation, relative)) for relative in relatives}


class Clock:
    def __init__(self):
        self.start = time.monotonic()

    def seconds(self):
        return time.monotonic() - self.start


def report_faults(faults, work, shown=20):
    """Prints the faults and returns the exit status; a clean run removes its work folder."""
    if faults:
        print(f"FAILED ({len(faults)} faults; work kept in {work}):")
        for fault in faults[:shown]:
            print("  " + fault)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


IN_CLOSE_WRITE = 0x008
IN_MOVED_FROM = 0x040
IN_MOVED_TO = 0x080
IN_CREATE = 0x100
IN_DELETE = 0x200
EVENT_WORDS = {IN_CREATE: "created", IN_CLOSE_WRITE: "written", IN_MOVED_FROM: "renamed away",
               IN_MOVED_TO: "renamed in", IN_DELETE: "deleted"}


class FileEvents:
    """The inotify events of some folders, as (what, name) pairs: files created, closed after
    writing, renamed away and in, deleted. folders maps each folder to the prefix its names get
    (written the Windows way, such as "patch\\"); names in unrelated are left out."""

    def __init__(self, folders, unrelated=()):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.unrelated = set(unrelated)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.prefixes = {}
        mask = sum(EVENT_WORDS)
        for directory, prefix in folders.items():
            watch = self.libc.inotify_add_watch(self.fd, os.fsencode(directory), mask)
            if watch < 0:
                raise OSError(ctypes.get_errno(), f"inotify_add_watch {directory}")
            self.prefixes[watch] = prefix

    def read(self, timeout):
        """The events that came within timeout seconds, in their order; [] if none did."""
        if not select.select([self.fd], [], [], timeout)[0]:
            return []
        try:
            data = os.read(self.fd, 1 << 16)
        except BlockingIOError:
            return []
        events = []
        offset = 0
        while offset < len(data):
            watch, mask, _, length = struct.unpack_from("iIII", data, offset)
            name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
            offset += 16 + length
            what = EVENT_WORDS.get(mask & sum(EVENT_WORDS))
            if what and watch in self.prefixes and name not in self.unrelated:
                events.append((what, self.prefixes[watch] + name))
        return events

    def close(self):
        os.close(self.fd)


def event_label(target):
    """An event and the how-many-th of its kind it is, ((what, name), occurrence), as words."""
    (what, name), occurrence = target
    return f"{name} {what}" + (f" #{occurrence}" if occurrence > 1 else "")


class Holder:
    """piped_file_holder.exe holding a file open until release(), shared as sharing says
    ("read", "readwrite" or "none"; see piped_file_holder.cpp)."""

    def __init__(self, wine, holder_exe, path, sharing="read"):
        self.process = subprocess.Popen([wine.loader, holder_exe, windows_path(path), sharing],
                                        env=wine.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        answer = self.process.stdout.readline()
        if answer != b"held\n":
            self.process.wait(timeout=30)
            raise AssertionError(f"the holder could not open {path}: status "
                                 f"{self.process.returncode}")

    def release(self):
        self.process.stdin.close()
        status = self.process.wait(timeout=30)
        self.process.stdout.close()
        if status != 0:
            raise AssertionError(f"the holder ended with {status}")


class NoticeCloser:
    """notice_closer.exe clicking OK on every message box of the launcher's until close(), as a
    player who reads it would."""

    def __init__(self, wine, closer_exe):
        self.process = subprocess.Popen([wine.loader, closer_exe], env=wine.env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.closed = 0
        if self.process.stdout.readline() != b"ready\n":
            self.process.wait(timeout=30)
            raise AssertionError(f"the notice closer ended with {self.process.returncode}")

    def close(self):
        """Stops looking; returns how many boxes it closed in all."""
        self.process.stdin.close()
        self.closed += self.process.stdout.read().count(b"closed\n")
        status = self.process.wait(timeout=30)
        self.process.stdout.close()
        if status != 0:
            raise AssertionError(f"the notice closer ended with {status}")
        return self.closed


@contextlib.contextmanager
def promptly():
    """Real-time scheduling for this process while it waits for an event to kill at, so that a
    busy host does not put the kill off; programs started before keep their own scheduling.
    Where the host refuses, the kills simply come later."""
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
    except (OSError, AttributeError):
        yield
        return
    try:
        yield
    finally:
        os.sched_setscheduler(0, os.SCHED_OTHER, os.sched_param(0))


def mount_tmpfs(mount_point, size):
    """Mounts a tmpfs of size bytes at mount_point. Where the host refuses (mounting needs
    root), removes mount_point and the folder it is in, and exits with SKIPPED."""
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs",
                             mount_point], capture_output=True, text=True)
    if result.returncode != 0:
        os.rmdir(mount_point)
        os.rmdir(os.path.dirname(mount_point))
        print(f"skipped: cannot mount a tmpfs here ({result.stderr.strip()})")
        sys.exit(SKIPPED)


def fill(path, leave):
    """Writes a ballast file that leaves only `leave` bytes free (none once the disk refuses)."""
    stats = os.statvfs(os.path.dirname(path))
    size = max(0, stats.f_bavail * stats.f_frsize - leave)
    ballast = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    try:
        os.write(ballast, b"\0" * size)
        while leave == 0:
            os.write(ballast, b"\0" * 4096)
    except OSError:
        pass
    finally:
        os.close(ballast)


def free_bytes(path):
    stats = os.statvfs(path)
    return stats.f_bavail * stats.f_frsize


def unmount(mount_point):
    if subprocess.run(["umount", mount_point], check=False).returncode != 0:
        subprocess.run(["umount", "-l", mount_point], check=False)


def game_runs(report):
    """How many games wrote to report."""
    try:
        with open(report) as text:
            return text.read().count("\nend\n")
    except FileNotFoundError:
        return 0
