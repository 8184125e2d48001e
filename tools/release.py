#!/usr/bin/env python3
"""Makes a release of ombrin and tavrel, and checks one by making it again.

    python3 tools/release.py make [--commit REV] [DIST_DIR]
    python3 tools/release.py check [DIST_DIR]
    python3 tools/release.py name [--commit REV]
    python3 tools/release.py archives [--commit REV]

DIST_DIR is dist/ in the source tree unless given.

make: one commit (HEAD unless --commit names another), resolved to its full
id once; its version, news, table of platforms and every file come from
that id's objects, never from the working tree. Each platform of
cmake/platforms.txt is configured from its preset, built and installed in
a private folder made for this run, and packed; the source archive holds
the commit's files and RELEASE. DIST_DIR must not exist: the release
appears there whole, by one rename at the end, or not at all. Nothing is
emptied, locked or removed in a folder the maker gave.

check: finds the release's commit from the names in DIST_DIR, makes that
release again in a private folder with the same code and compares: the
same names, each file's bytes the same. Nothing in DIST_DIR is unpacked,
run or followed; an entry that is not a plain file is named and not read.
Then it proves its own remake: the programs are byte for byte those that
each platform's suite ran on, they are what the table and the READMEs
say, the suite's whole-program tests pass on them, and the Linux ones
print, at a held second, what the native build's test copy prints, and,
as root, run alone in an empty root.

name, archives: the release's name, and its archives' names, a line each.

From the source archive, unpacked (no git of its own), make builds the
program archives alone, from the tree as it stands, named and dated as
its RELEASE says.
"""

import argparse
import ctypes
import errno
import glob
import grp
import gzip
import hashlib
import io
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAMS = ("ombrin", "tavrel")
# The times a zip can hold: 1980-01-01 00:00:00 to 2107-12-31 23:59:59 UTC.
ZIP_FIRST, ZIP_LAST = 315532800, 4354819199
# The second at which the check holds the Linux programs' clock.
HELD_SECOND = 2222121600  # 2040-06-01 00:00:00 UTC: past 2038, where a 32-bit time_t ends
HELD_DATE = "2040-06-01 00:00:00"


class Refused(Exception):
    """A reason to stop, said to the maker as it stands."""


# ---- Refusals up front ----------------------------------------------------------
# Tools, folders and paths, checked before anything is made.

def need_tools(who, tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        raise Refused(f"{who} needs {', '.join(missing)}, which this machine lacks (PATH has none of that name).")


# What no path may hold: control characters (a newline, a tab), '"', and
# bytes that are no character of UTF-8.
NEVER_IN_A_PATH = re.compile(r'[\x00-\x1f\x7f"\udc80-\udcff]')
# What a folder that CMake builds in may hold: letters, digits and . _ - + ~
# /, the characters no build tool reads as anything but a name. (A '=' would
# end the compiler's -ffile-prefix-map=OLD=NEW early, and the programs would
# hold the path; ';', '$', '&', quotes and the like break the build itself.)
FOR_CMAKE = re.compile(r"[A-Za-z0-9._+~/-]*")


def check_path(what, path):
    bad = NEVER_IN_A_PATH.search(path)
    if bad:
        raise Refused(f"{what} {ascii(path)} holds {ascii(bad.group())}, which the build's tools cannot take; "
                      f"use another path.")


def check_build_path(what, path):
    if not FOR_CMAKE.fullmatch(path):
        bad = re.sub(r"[A-Za-z0-9._+~/-]", "", path)
        raise Refused(f"{what} {ascii(path)} holds {ascii(bad)}: a folder the release builds in may hold letters, "
                      f"digits and . _ - + ~ alone; use another.")


def check_safe(what, path):
    """Stops where another user could rename, replace or remove what the
    release makes in folder PATH: it and each folder above it must be owned
    by root or this user, and writable by nobody else (a folder anyone may
    write in, as /tmp, is safe where it is sticky)."""
    me, here = os.geteuid(), os.path.realpath(path)
    while True:
        st = os.stat(here)
        group_alone = st.st_gid == os.getegid() and not set(grp.getgrgid(st.st_gid).gr_mem) - {own_name()}
        if st.st_uid not in (0, me):
            why = "is another user's"
        elif st.st_mode & stat.S_ISVTX:
            why = ""
        elif st.st_mode & 0o002 or (st.st_mode & 0o020 and not group_alone):
            why = "can be written by other users"
        else:
            why = ""
        if why:
            raise Refused(f"{what} {path}: the folder {here} {why}, who could replace what the release makes "
                          f"there; use a folder of your own.")
        if here == "/":
            return
        here = os.path.dirname(here)


def own_name():
    try:
        return pwd.getpwuid(os.geteuid()).pw_name
    except KeyError:
        return ""


# ---- Running tools ----------------------------------------------------------------
# Every tool runs with an environment of the release's own, never the
# maker's: nothing that CMake, make, the compilers, the linkers, git or
# anything else reads from the environment reaches it but the search path.

def clean_environment(home, **more):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TMPDIR": home,
           "TZ": "UTC", "LC_ALL": "C", "LANG": "C"}
    env.update(more)
    return env


def git_environment():
    # SUDO_UID lets git take, run by root through sudo, the checkout of the
    # user who ran sudo for safe, as that user's own git would.
    sudo = {"SUDO_UID": os.environ["SUDO_UID"]} if "SUDO_UID" in os.environ else {}
    return clean_environment("/nonexistent", GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null",
                             GIT_NO_REPLACE_OBJECTS="1", GIT_TERMINAL_PROMPT="0", GIT_OPTIONAL_LOCKS="0", **sudo)


def git(clone, *args, stdin=None, quiet=False):
    """What git prints, as bytes; None where it fails and QUIET is set."""
    done = subprocess.run(["git", "-C", clone, *args], input=stdin, capture_output=True, env=git_environment())
    if done.returncode != 0:
        if quiet:
            return None
        raise Refused(f"git {' '.join(args)} failed: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout


# Each tool runs in a process group of its own, which the release ends,
# with everything the tool started, on every way out (a failure, Ctrl-C,
# Ctrl-\\, SIGTERM, SIGHUP), before it removes its folders.
RUNNING = set()


ENDING = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT}


def start_tool(command, **kw):
    # No signal between the start and the note of it, so that none is missed
    # on the way out; the tool itself starts with them let through.
    signal.pthread_sigmask(signal.SIG_BLOCK, ENDING)
    try:
        process = subprocess.Popen(command, start_new_session=True,
                                   preexec_fn=lambda: signal.pthread_sigmask(signal.SIG_UNBLOCK, ENDING), **kw)
        RUNNING.add(process)
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, ENDING)
    return process


def end_tools(processes=None):
    for process in list(RUNNING if processes is None else processes):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except OSError:
            pass
        process.wait()
        RUNNING.discard(process)


def run_tool(command, env, cwd=None, timeout=None):
    """What COMMAND prints on standard output and on standard error, as
    bytes, and its status; all None where it has not ended within TIMEOUT
    seconds."""
    process = start_tool(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        end_tools([process])
        return None, None, None
    RUNNING.discard(process)
    return out, err, process.returncode


def run_logged(commands, cwd, env):
    """Runs each (command, log) of COMMANDS at once, its output into its log;
    stops, with the log's end, where one fails."""
    started = []
    for command, log in commands:
        with open(log, "ab") as out:
            started.append((command, log, start_tool(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                                     stdout=out, stderr=out)))
    for command, log, process in started:
        process.wait()
        RUNNING.discard(process)
        if process.returncode != 0:
            with open(log, "rb") as f:
                tail = f.read()[-4000:].decode(errors="replace")
            # What configure's log says, before the folder that holds it goes.
            errors = os.path.join(command[command.index("-B") + 1] if "-B" in command else "", "CMakeFiles",
                                  "CMakeError.log")
            if os.path.isfile(errors):
                with open(errors, "rb") as f:
                    tail += "\nCMakeError.log ends:\n" + f.read()[-3000:].decode(errors="replace")
            raise Refused(f"this failed:\n  {' '.join(command)}\n{tail}")


# ---- What the sources say ---------------------------------------------------------

def cmake_arguments(text, command):
    """The arguments of the first call of COMMAND in CMake code TEXT, as CMake
    reads them: comments and bracket comments hold no call, quoted and
    bracket arguments are single arguments. None where there is no call."""
    token = re.compile(r'\s+|#\[(=*)\[.*?\]\1\]|#[^\n]*|\[(=*)\[.*?\]\2\]|"(?:\\.|[^"\\])*"|'
                       r'(?:\\.|[^\s()#"\\])+|[()]', re.S)
    depth, name, args, at = 0, None, [], 0
    while at < len(text):
        m = token.match(text, at)
        if not m:
            at += 1
            continue
        at = m.end()
        t = m.group()
        if t[0].isspace() or (t[0] == "#"):
            continue
        if depth == 0:
            if t == "(" and name is not None:
                depth, args = 1, []
            else:
                name = t.lower() if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", t) else None
            continue
        if t == "(":
            depth += 1
        elif t == ")":
            depth -= 1
            if depth == 0:
                if name == command:
                    return args
                name = None
                continue
        if depth >= 1 and t not in "()":
            if t.startswith('"'):
                t = t[1:-1]
            elif t.startswith("["):
                t = re.sub(r"^\[(=*)\[\n?|\](=*)\]$", "", t)
            args.append(t)
    return None


def version_of(cmakelists):
    args = cmake_arguments(cmakelists, "project")
    if args and "VERSION" in args[1:]:
        version = (args[args.index("VERSION", 1) + 1:] or [""])[0]
        if re.fullmatch(r"[0-9]+(\.[0-9]+){0,3}", version):
            return version
    raise Refused("CMakeLists.txt gives no version in project() (VERSION followed by numbers and dots).")


def top_news_section(news):
    """The title of the first section of level 2 of Markdown text NEWS, ""
    where there is none, as CommonMark reads headings: ATX (## 1.0) and
    setext (1.0 over a line of -); those in fenced code, indented code or
    an HTML comment are none."""
    block, paragraph = None, ""  # the paragraph's last line, while one goes on
    for line in news.splitlines():
        if block == "<!--":
            block = None if "-->" in line else block
            continue
        m = re.match(r" {0,3}(`{3,}|~{3,})", line)
        if block:
            if m and m.group(1)[0] == block[0] and len(m.group(1)) >= len(block) and line.strip() == m.group(1):
                block = None
            continue
        if m:
            block, paragraph = m.group(1), ""
        elif re.match(r" {0,3}<!--", line):
            block, paragraph = (None if "-->" in line else "<!--"), ""
        elif re.match(r" {0,3}##(?:[ \t]|$)", line):
            return re.sub(r"(?:[ \t]+#+)?[ \t]*$", "", re.sub(r"^ {0,3}##[ \t]*", "", line))
        elif paragraph and re.fullmatch(r" {0,3}-+[ \t]*", line):
            return paragraph.strip()
        elif not line.strip() or re.match(r" {0,3}(#|=+[ \t]*$)", line):
            paragraph = ""
        elif not paragraph and re.match(r"( {4}|\t)", line):
            pass  # indented code
        else:
            paragraph = line
    return ""


def read_table(text):
    """The rows of cmake/platforms.txt, in order, each a dict by field."""
    fields = ("preset", "archive", "kind", "file", "readelf", "needs", "short", "packages", "windows")
    rows = []
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        values = line.split(" | ")
        if len(values) != len(fields):
            raise Refused(f"cmake/platforms.txt: not a row of {len(fields)} fields: {line}")
        row = {f: ("" if v == "-" else v) for f, v in zip(fields, values)}
        if row["kind"] not in ("linux", "windows"):
            raise Refused(f"cmake/platforms.txt: {row['preset']} is of no kind known: {row['kind']}")
        row["format"] = "tar.gz" if row["kind"] == "linux" else "zip"
        row["programs"] = [f"bin/{p}" for p in PROGRAMS] if row["kind"] == "linux" else [f"{p}.exe" for p in PROGRAMS]
        rows.append(row)
    return rows


def archive_names(name, table, source_archive=True):
    names = [f"ombrin-{name}-{row['archive']}.{row['format']}" for row in table]
    return names + ([f"ombrin-{name}.tar.gz"] if source_archive else [])


# ---- The commit ---------------------------------------------------------------------

class Commit:
    """One commit of the clone, read from its objects alone: its full ID,
    date, version and the release's name; its files (path: whether a
    program, bytes) once asked for."""

    def __init__(self, clone, rev="HEAD"):
        if rev.startswith("-"):
            raise Refused(f"{ascii(rev)} names no commit.")
        out = git(clone, "rev-parse", "--verify", "--quiet", "--end-of-options", f"{rev}^{{commit}}", quiet=True)
        if not out:
            raise Refused(f"{rev} names no commit of {clone}.")
        self.clone = clone
        self.id = out.decode().strip()
        self._files = None
        head = git(clone, "cat-file", "commit", self.id).decode(errors="replace")
        m = re.search(r"^committer .* ([0-9]+) [-+][0-9]{4}$", head, re.M)
        if not m:
            raise Refused(f"commit {self.id} has no committer time.")
        self.time = int(m.group(1))
        cmakelists = git(clone, "cat-file", "blob", f"{self.id}:CMakeLists.txt", quiet=True)
        if cmakelists is None:
            raise Refused(f"commit {self.id} holds no CMakeLists.txt.")
        self.version = version_of(cmakelists.decode("utf-8", errors="replace"))
        tagged = git(clone, "rev-parse", "--verify", "--quiet", f"refs/tags/v{self.version}^{{commit}}", quiet=True)
        if tagged and tagged.decode().strip() != self.id:
            raise Refused(f"the tag v{self.version} names another commit ({tagged.decode().strip()}) than "
                          f"{self.id}: version {self.version} is released. Raise the version in project() of "
                          f"CMakeLists.txt, say what it changes in NEWS.md, commit, and tag that commit "
                          f"v<the new version>.")
        if tagged:
            self.name = self.version
        else:
            day = time.strftime("%Y%m%d", time.gmtime(self.time))
            self.name = f"{self.version}+git{day}.{self.id[:7]}"

    @property
    def files(self):
        if self._files is None:
            self._files = self.read_files()
        return self._files

    def read_files(self):
        objects = []
        for entry in filter(None, git(self.clone, "ls-tree", "-r", "-z", "--full-tree", self.id).split(b"\0")):
            info, raw = entry.split(b"\t", 1)
            mode, kind, oid = info.decode().split()
            try:
                path = raw.decode("utf-8")
            except UnicodeDecodeError:
                raise Refused(f"the commit holds {raw!r}, a name that is no UTF-8.") from None
            if mode not in ("100644", "100755"):
                raise Refused(f"the commit holds {ascii(path)}, of mode {mode}: the source archive takes plain files "
                              f"alone.")
            if any(part in ("", ".", "..", ".git") for part in path.split("/")) or NEVER_IN_A_PATH.search(path):
                raise Refused(f"the commit holds {ascii(path)}, which is no plain name inside the tree.")
            objects.append((path, mode, oid))
        blobs = git(self.clone, "cat-file", "--batch", stdin="".join(f"{oid}\n" for _, _, oid in objects).encode())
        files, at = {}, 0
        for path, mode, oid in objects:
            end = blobs.index(b"\n", at)
            size = int(blobs[at:end].split()[2])
            files[path] = (mode == "100755", blobs[end + 1:end + 1 + size])
            at = end + 1 + size + 1
        return files

    def text(self, path):
        if path not in self.files:
            raise Refused(f"commit {self.id} holds no {path}.")
        return self.files[path][1].decode("utf-8", errors="replace")


def own_checkout(source):
    """Whether SOURCE is a git checkout of its own (it holds .git): then git
    must read it, or the release stops, saying why."""
    if not os.path.lexists(os.path.join(source, ".git")):
        return False
    need_tools("A release from a git checkout", ["git"])
    done = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"], capture_output=True,
                          env=git_environment())
    if done.returncode != 0:
        raise Refused(f"git cannot read the checkout {source}: {done.stderr.decode(errors='replace').strip()}")
    if os.path.realpath(done.stdout.decode().strip()) != os.path.realpath(source):
        raise Refused(f"{source} holds a .git, but is not the top of the checkout git finds there.")
    return True


def release_text(name, commit, date):
    return f"name {name}\ncommit {commit}\ndate {date}\n"


def read_release_file(tree):
    """The name, commit and date that the source archive's RELEASE gives."""
    path = os.path.join(tree, "RELEASE")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        raise Refused(f"{tree} is not a git checkout of its own, and has no RELEASE, which the source archive "
                      f"holds: make the release from a clone.") from None
    m = re.fullmatch(r"name ([0-9.]+(?:\+git[0-9]{8}\.[0-9a-f]{7})?)\ncommit ([0-9a-f]{40}|[0-9a-f]{64})\n"
                     r"date ([0-9]+)\n", text)
    if not m:
        raise Refused(f"{path} does not name a release, its commit and its date:\n{text}")
    return m.group(1), m.group(2), int(m.group(3))


def source_date(default):
    """SOURCE_DATE_EPOCH, as given or else DEFAULT, where a zip can hold it."""
    given = os.environ.get("SOURCE_DATE_EPOCH")
    date = given if given is not None else str(default)
    what = f"SOURCE_DATE_EPOCH={given}" if given is not None else f"The commit's time, {date},"
    if not re.fullmatch(r"[0-9]+", date):
        why = "is not a whole number of seconds since 1970-01-01 00:00:00 UTC"
    elif int(date) < ZIP_FIRST:
        why = f"is before 1980-01-01 00:00:00 UTC ({ZIP_FIRST}), which a zip cannot hold"
    elif int(date) > ZIP_LAST:
        why = f"is after 2107-12-31 23:59:59 UTC ({ZIP_LAST}), which a zip cannot hold"
    else:
        return int(date)
    then = "" if given is not None else " Set SOURCE_DATE_EPOCH to a time a zip can hold."
    raise Refused(f"{what} {why}.{then}")


# ---- Packing --------------------------------------------------------------------------
# Members sorted by name, each folder before what it holds; folders and
# programs 0755, other files 0644; owned by 0/0 with no names; every member
# dated DATE, as reproducible-builds.org advises. The archives are made in
# memory by Python's own tarfile, gzip and zipfile: nothing of the maker's
# archivers or their settings reaches them.

def members(folder, top):
    """(name in the archive, path, is a folder) for TOP/ in FOLDER, sorted."""
    found = []

    def walk(rel):
        path = os.path.join(folder, rel)
        st = os.lstat(path)
        if stat.S_ISDIR(st.st_mode):
            found.append((rel, path, True))
            for entry in os.listdir(path):
                walk(f"{rel}/{entry}")
        elif stat.S_ISREG(st.st_mode):
            found.append((rel, path, False))
        else:
            raise Refused(f"{path} is neither a file nor a folder, which no archive takes.")

    walk(top)
    return sorted(found)


def packed(folder, top, fmt, programs, date, commit=None):
    """The bytes of archive TOP.FMT (tar.gz or zip) of FOLDER/TOP. PROGRAMS
    are the names below TOP that are programs; COMMIT, for a tarball, goes
    into a pax global header, where git get-tar-commit-id reads it."""
    programs = {f"{top}/{p}" for p in programs}
    out = io.BytesIO()
    if fmt == "zip":
        stamp = time.gmtime(date)[:6]
        with zipfile.ZipFile(out, "w") as z:
            for name, path, is_dir in members(folder, top):
                info = zipfile.ZipInfo(name + "/" if is_dir else name, stamp)
                info.create_system = 3  # Unix, whose modes the attributes hold
                if is_dir:
                    info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                    z.writestr(info, b"")
                else:
                    mode = 0o755 if name in programs else 0o644
                    info.external_attr = (stat.S_IFREG | mode) << 16
                    info.compress_type = zipfile.ZIP_DEFLATED
                    with open(path, "rb") as f:
                        z.writestr(info, f.read(), compresslevel=9)
        return out.getvalue()
    with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=out, mtime=0) as gz:
        headers = {"comment": commit} if commit else {}
        with tarfile.open(fileobj=gz, mode="w", format=tarfile.PAX_FORMAT, pax_headers=headers) as tar:
            for name, path, is_dir in members(folder, top):
                info = tarfile.TarInfo(name)
                info.mtime, info.uid, info.gid, info.uname, info.gname = date, 0, 0, "", ""
                if is_dir:
                    info.type, info.mode = tarfile.DIRTYPE, 0o755
                    tar.addfile(info)
                else:
                    info.mode = 0o755 if name in programs else 0o644
                    with open(path, "rb") as f:
                        data = f.read()
                    info.size = len(data)
                    tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def write_file(path, data, mode=0o644):
    with open(path, "xb") as f:
        f.write(data)
    os.chmod(path, mode)


def sums_text(folder, names):
    lines = []
    for name in sorted(names):
        with open(os.path.join(folder, name), "rb") as f:
            lines.append(f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n")
    return "".join(lines)


# ---- Private folders ---------------------------------------------------------------
# Each run makes its folders anew (mode 0700) and removes only those; a
# signal that ends it (Ctrl-C, SIGTERM, SIGHUP) removes them too.

class Private:
    def __init__(self):
        self.folders, self.cleanups = [], []
        self.temp = None  # the checked temporary folder, once known

    def folder(self, parent=None, prefix="ombrin-release-"):
        path = tempfile.mkdtemp(prefix=prefix, dir=parent or self.temp)
        self.folders.append(path)
        return path

    def __enter__(self):
        def stop(signum, frame):
            raise SystemExit(128 + signum)
        for s in ENDING - {signal.SIGINT}:
            signal.signal(s, stop)
        return self

    def __exit__(self, *exc):
        # The way out is taken: a second Ctrl-C or SIGTERM does not cut it short.
        for s in ENDING:
            signal.signal(s, signal.SIG_IGN)
        end_tools()
        for cleanup in self.cleanups:
            cleanup()
        for path in reversed(self.folders):
            shutil.rmtree(path, ignore_errors=True)
        return False


def rename_no_replace(src, dst):
    """Renames folder SRC to DST, which must not exist: renameat2's
    RENAME_NOREPLACE where the system has it; where the file system has not
    (some NFS, older ZFS), DST is made first, empty and the release's own,
    which the rename then takes the place of."""
    try:
        renameat2 = ctypes.CDLL(None, use_errno=True).renameat2
    except (AttributeError, OSError):
        renameat2 = None
    if renameat2 is not None:
        at_fdcwd, no_replace = -100, 1
        if renameat2(at_fdcwd, os.fsencode(src), at_fdcwd, os.fsencode(dst), no_replace) == 0:
            return
        err = ctypes.get_errno()
        if err not in (errno.EINVAL, errno.ENOSYS):
            raise OSError(err, os.strerror(err), dst)
    os.mkdir(dst, 0o700)
    os.rename(src, dst)


# ---- Making a release ------------------------------------------------------------------

class Release:
    """A release made into a folder of its own: NAME, its ARCHIVES in OUT
    and, for a check, the staged trees they were packed from, in STAGE."""

    def __init__(self, work, out, commit=None, tree=None):
        self.stage = os.path.join(work, "stage")
        os.mkdir(self.stage)
        home = os.path.join(work, "home")
        os.mkdir(home)
        if commit is not None:
            self.name, self.commit = commit.name, commit.id
            self.date = source_date(commit.time)
            self.source_top = f"ombrin-{self.name}"
            tree = os.path.join(work, "src", self.source_top)
            self.export(commit, tree)
            text = release_text(self.name, self.commit, self.date)
            write_file(os.path.join(tree, "RELEASE"), text.encode())
        else:
            self.name, self.commit, date = read_release_file(tree)
            self.date = source_date(date)
            self.source_top = None
        self.tree = tree
        with open(os.path.join(tree, "cmake", "platforms.txt"), encoding="utf-8") as f:
            self.table = read_table(f.read())
        with open(os.path.join(tree, "NEWS.md"), encoding="utf-8") as f:
            top = top_news_section(f.read())
        with open(os.path.join(tree, "CMakeLists.txt"), encoding="utf-8") as f:
            self.version = version = version_of(f.read())
        if top != version:
            raise Refused(f"the top section of NEWS.md is \"## {top}\", not \"## {version}\": say there what "
                          f"version {version} changes, and commit it.")
        self.env = clean_environment(home, SOURCE_DATE_EPOCH=str(self.date))
        self.builds = os.path.join(work, "build")
        os.mkdir(self.builds)
        self.build_all()
        self.archives = []
        for row in self.table:
            self.pack_platform(row, out)
        if self.source_top:
            self.pack(os.path.dirname(tree), self.source_top, "tar.gz",
                      [p for p, (program, _) in commit.files.items() if program], out, self.commit)
        write_file(os.path.join(out, "SHA256SUMS"), sums_text(out, self.archives).encode())

    @staticmethod
    def export(commit, tree):
        if "RELEASE" in commit.files:
            raise Refused("the commit holds a RELEASE, which the source archive writes itself; move it away.")
        for path, (program, data) in commit.files.items():
            target = os.path.join(tree, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            write_file(target, data, 0o755 if program else 0o644)

    def build_all(self):
        """Every platform configured first, at once, so that a missing
        compiler stops the release before anything is built; then built."""
        builds = [os.path.join(self.builds, row["preset"]) for row in self.table]
        run_logged([(["cmake", "--preset", row["preset"], "-G", "Unix Makefiles", "-B", build, "-DBUILD_TESTING=OFF"],
                     build + ".log") for row, build in zip(self.table, builds)], self.tree, self.env)
        # The version the name was made of is the one CMake reads.
        for build in builds:
            with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
                cmake_reads = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M)
            if not cmake_reads or cmake_reads.group(1) != self.version:
                raise Refused(f"CMake reads the version {cmake_reads and cmake_reads.group(1)} from CMakeLists.txt, "
                              f"where the release's name reads {self.version}: give project() its version plainly.")
        for build in builds:
            run_logged([(["cmake", "--build", build, "--parallel", str(os.cpu_count() or 1)], build + ".log")],
                       self.tree, self.env)

    def pack_platform(self, row, out):
        build = os.path.join(self.builds, row["preset"])
        top = f"ombrin-{self.name}-{row['archive']}"
        staged = os.path.join(self.stage, top)
        run_logged([(["cmake", "--install", build, "--prefix", staged], build + ".log")], self.tree, self.env)
        if row["kind"] == "linux":
            shutil.copyfile(os.path.join(self.tree, "LICENSE"), os.path.join(staged, "LICENSE"))
            shutil.copyfile(os.path.join(build, "README-linux"), os.path.join(staged, "README"))
            beside = ["LICENSE", "README"]
        else:
            beside = ["LICENSE.txt", "README.txt", "NEWS.txt"]
        for member in row["programs"] + beside:
            if not os.path.isfile(os.path.join(staged, member)):
                raise Refused(f"{top} has no {member}.")
        row["staged"] = staged
        self.pack(self.stage, top, row["format"], row["programs"], out)

    def pack(self, folder, top, fmt, programs, out, commit=None):
        name = f"{top}.{fmt}"
        write_file(os.path.join(out, name), packed(folder, top, fmt, programs, self.date, commit))
        self.archives.append(name)


def make(private, source, rev, dist):
    """The release of REV (or the tree, where SOURCE is no checkout) into DIST."""
    check_path("DIST_DIR", dist)
    dist = os.path.abspath(dist)
    if os.path.lexists(dist):
        raise Refused(f"DIST_DIR {dist} exists. A release goes into a folder of its own that it makes: "
                      f"remove that one, or name another.")
    parent = os.path.dirname(dist)
    if not os.path.isdir(parent) or not os.access(parent, os.W_OK | os.X_OK):
        raise Refused(f"DIST_DIR {dist} cannot be made: {parent} is not a folder this user can write in.")
    check_safe("DIST_DIR", parent)
    take_temp(private)
    commit = start(source, rev)
    if commit is None:  # built where it stands
        check_build_path("The source tree", os.path.realpath(source))
    if commit and git(source, "status", "--porcelain", "--untracked-files=no", quiet=True):
        print(f"Note: the working tree differs from commit {commit.id[:7]}; the release holds the commit.",
              file=sys.stderr)
    # The archives beside DIST_DIR, so that one rename puts them in place;
    # the builds in the temporary folder.
    out = private.folder(parent, prefix=".ombrin-release-")
    release = Release(private.folder(), out, commit, None if commit else source)
    os.chmod(out, 0o755)
    for s in ENDING:  # from here on the release is made: nothing undoes it
        signal.signal(s, signal.SIG_IGN)
    try:
        rename_no_replace(out, dist)
    except OSError as e:
        raise Refused(f"the release could not be put at {dist}: {e.strerror}. Another release, or the maker, "
                      f"put something there meanwhile; nothing of it was touched.") from None
    private.folders.remove(out)
    try:
        with open(os.path.join(dist, "SHA256SUMS"), encoding="utf-8") as f:
            print(f"Release {release.name} in {dist}:\n{f.read()}", end="")
        sys.stdout.flush()
    except OSError:  # nobody to tell: the release stands all the same
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def start(source, rev):
    """The commit to release from checkout SOURCE, or None for a tree that is
    no checkout (the source archive unpacked)."""
    need_tools("The release", ["cmake"])
    if own_checkout(source):
        return Commit(source, rev)
    if rev != "HEAD":
        raise Refused(f"{source} is no git checkout of its own: it has no commit {rev}.")
    return None


def take_temp(private):
    """The temporary folder the private folders go in: TMPDIR as given, or
    the system's; one the build cannot take, or that others could write in,
    is refused."""
    given = os.environ.get("TMPDIR")
    if given is not None and not (os.path.isdir(given) and os.access(given, os.W_OK | os.X_OK)):
        raise Refused(f"TMPDIR {given} is not a folder this user can write in.")
    private.temp = os.path.realpath(given if given is not None else tempfile.gettempdir())
    check_build_path("The temporary folder (TMPDIR)", private.temp)
    check_safe("The temporary folder (TMPDIR)", private.temp)


# ---- Checking a release ----------------------------------------------------------------

def shown(name):
    """NAME as a message may print it: as it stands where it is plain text."""
    return name if name.isprintable() else ascii(name)


def kind_of(mode):
    for test, what in ((stat.S_ISLNK, "a link"), (stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"),
                       (stat.S_ISCHR, "a device"), (stat.S_ISBLK, "a device"), (stat.S_ISSOCK, "a socket")):
        if test(mode):
            return what
    return "not a plain file"


def open_dist(dist):
    """DIST, held open, and its entries: None for a plain file, else what it is."""
    if not os.path.lexists(dist):
        raise Refused(f"There is no release in {dist} to check. Make it, from the clone, with:\n"
                      f"  python3 tools/release.py make {dist}")
    try:
        fd = os.open(dist, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    except OSError as e:
        raise Refused(f"DIST_DIR {dist} is not a folder (a link is not followed): {e.strerror}.") from None
    entries = {}
    for name in os.listdir(fd):
        mode = os.stat(name, dir_fd=fd, follow_symlinks=False).st_mode
        entries[name] = None if stat.S_ISREG(mode) else kind_of(mode)
    return fd, entries


def differs(fd, name, made):
    """What is wrong with entry NAME of the folder held open as FD, beside
    the file MADE: "" where it holds the same bytes. It is opened without
    following a link or waiting on a FIFO, and read only as far as its size
    matches."""
    try:
        f = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK, dir_fd=fd)
    except OSError as e:
        return f"not readable: {e.strerror}"
    with os.fdopen(f, "rb") as theirs, open(made, "rb") as ours:
        st = os.fstat(theirs.fileno())
        if not stat.S_ISREG(st.st_mode):
            return f"{kind_of(st.st_mode)}, not a file; not read"
        if st.st_size != os.fstat(ours.fileno()).st_size:
            return "other bytes than the commit's release"
        while True:
            a, b = theirs.read(1 << 20), ours.read(1 << 20)
            if a != b:
                return "other bytes than the commit's release"
            if not a:
                return ""


def named_release(entries):
    """The one release name that DIST's archives bear."""
    names = set()
    for entry in entries:
        m = re.match(r"ombrin-([0-9]+(?:\.[0-9]+)*(?:\+git[0-9]{8}\.[0-9a-f]{7})?)(?:-|\.tar\.gz$)", entry)
        if m:
            names.add(m.group(1))
    if len(names) != 1:
        raise Refused(f"DIST_DIR holds {'no release' if not names else 'the releases ' + ', '.join(sorted(names))}:"
                      f" a check takes the folder of one release.")
    return names.pop()


def commit_of(source, name):
    """The commit of the clone that release NAME names: the one tagged
    v<NAME>, or the one of the short id and date a snapshot's name gives."""
    m = re.fullmatch(r"(.+)\+git[0-9]{8}\.([0-9a-f]{7})", name)
    if not m:
        candidates = [f"refs/tags/v{name}"]
    else:
        # Every object of that short id, not a ref of that name.
        found = git(source, "rev-parse", f"--disambiguate={m.group(2)}", quiet=True) or b""
        candidates = [oid for oid in found.decode().split()
                      if (git(source, "cat-file", "-t", oid, quiet=True) or b"").strip() == b"commit"]
    named, why = [], "none"
    for rev in candidates:
        try:
            commit = Commit(source, rev)
        except Refused as e:
            why = str(e)
            continue
        if commit.name == name:
            named.append(commit)
        else:
            why = f"commit {commit.id}'s release is named {commit.name} here"
    if len(named) != 1:
        raise Refused(f"release {name} names no one commit of this clone ({why if not named else 'several'}); "
                      f"fetch it (git fetch --tags) and check again.")
    return named[0]


def build_folder(preset):
    done = subprocess.run(["cmake", f"-DPRESET={preset}", "-P", os.path.join(SOURCE, "cmake", "builds.cmake")],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise Refused(done.stderr.strip())
    return done.stdout.strip()


def emulator_of(folder):
    """What runs a build's programs, as its CMakeCache.txt holds it: a list."""
    with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("CMAKE_CROSSCOMPILING_EMULATOR:"):
                value = line.rstrip("\n").split("=", 1)[1]
                return [a for a in value.split(";") if a]
    return []


def says(text, words):
    return " ".join(words.split()) in " ".join(text.split())


def check(private, source, dist):
    dist = os.path.abspath(dist)
    check_path("DIST_DIR", dist)
    if not own_checkout(source):
        raise Refused(f"{source} is no git checkout of its own: a release is checked from the clone it came from.")
    root = os.geteuid() == 0
    need_tools("The check", ["git", "cmake", "file", "readelf", "groff"] + (["chroot"] if root else []))
    libfaketime()
    take_temp(private)
    fd, entries = open_dist(dist)
    try:
        commit = commit_of(source, named_release(entries))
        table = read_table(commit.text("cmake/platforms.txt"))
        suites = suite_builds(table, root)
        work = private.folder()
        out = os.path.join(work, "out")
        os.mkdir(out)
        remade = Release(work, out, commit)
        faults, made = [], set(os.listdir(out))
        for name in sorted(set(entries) | made):
            if name not in made:
                kind = f" ({entries[name]})" if entries[name] else ""
                faults.append(f"{shown(name)}: not of the release{kind}")
            elif name not in entries:
                faults.append(f"{shown(name)}: missing")
            elif entries[name]:
                faults.append(f"{shown(name)}: {entries[name]}, not a file; not read")
            else:
                wrong = differs(fd, name, os.path.join(out, name))
                if wrong:
                    faults.append(f"{shown(name)}: {wrong}")
    finally:
        os.close(fd)
    if any("other bytes" in f for f in faults) and "SOURCE_DATE_EPOCH" not in os.environ:
        faults.append("(a release made with SOURCE_DATE_EPOCH set is checked with the same)")
    faults += proven(private, commit, remade, suites, root)
    if faults:
        raise Refused(f"The release in {dist} is not commit {commit.id}'s as tested:\n  " + "\n  ".join(faults))
    print(f"The release {remade.name} in {dist} is commit {commit.id}'s, and what was tested")


def suite_builds(table, root):
    """The suites' build folders, by preset; stops, naming each missing and
    what makes it, where one lacks what the check runs, and names what this
    machine lacks to run them."""
    folders, missing, tools = {}, [], set()
    for preset, needed in [("default", ["tests/ombrin_held", "tests/tavrel_held"])] + \
            [(row["preset"], [p.split("/")[-1] for p in row["programs"]] +
              ["tests/programs_test" + (".exe" if row["kind"] == "windows" else "")]) for row in table]:
        folders[preset] = build_folder(preset)
        lacking = [n for n in needed if not os.path.isfile(os.path.join(folders[preset], n))]
        if lacking:
            missing.append(f"  {folders[preset]}/{lacking[0]}: bash .ci/run {preset}")
    if missing:
        everything = " ".join(row["preset"] for row in table)
        raise Refused("The release cannot be checked without the suites' builds. Missing, and what makes each:\n" +
                      "\n".join(missing) + f"\nor all of them, the release and its check:\n"
                      f"  bash .ci/run default {everything} release shipped")
    for row in table:
        emulator = emulator_of(folders[row["preset"]])
        if emulator and os.path.basename(emulator[0]) == "wine.sh":
            tools |= {"wine", "wineserver"}
        elif emulator and not os.path.isfile(emulator[0]):
            tools.add(emulator[0])
        if row["kind"] == "linux":
            program = os.path.join(folders[row["preset"]], PROGRAMS[0])
            tools.add(qemu_for(program, emulator)[0])
            if root and emulator and os.path.basename(emulator[0]).startswith("qemu-"):
                tools.add(static_qemu(emulator))
    need_tools("The check", sorted(tools))
    return folders


def proven(private, commit, release, suites, root):
    """What is wrong with the programs of RELEASE, made by the check itself."""
    faults = []
    readme = commit.text("README.md")
    native = suites["default"]
    for row in release.table:
        preset, staged, build = row["preset"], row["staged"], suites[row["preset"]]
        top = os.path.basename(staged)
        same = True
        for program in row["programs"]:
            with open(os.path.join(staged, program), "rb") as a, \
                    open(os.path.join(build, os.path.basename(program)), "rb") as b:
                if a.read() != b.read():
                    faults.append(f"{top}/{program} is not what the {preset} suite ran, and was not run")
                    same = False
            what = subprocess.run(["file", "-b", os.path.join(staged, program)], capture_output=True,
                                  text=True).stdout
            if not re.search(row["file"], what):
                faults.append(f"{top}/{program} is not as the README says: {what.strip()}")
            if row["readelf"]:
                attributes = subprocess.run(["readelf", "-A", os.path.join(staged, program)], capture_output=True,
                                            text=True).stdout
                if not re.search(row["readelf"], attributes):
                    faults.append(f"{top}/{program} is not built for the processors the README names")
        own_readme = "README" if row["kind"] == "linux" else "README.txt"
        with open(os.path.join(staged, own_readme), encoding="utf-8") as f:
            text = f.read()
        lines = text.splitlines()
        if len(lines) < 2 or not re.fullmatch(r"=+", lines[1]) or len(lines[1]) != len(lines[0]):
            faults.append(f"{top}/{own_readme}: its title is not underlined to its length")
        if not says(text, row["short"]):
            faults.append(f"{top}/{own_readme} does not say: {row['short']}")
        if not says(readme, row["needs"]):
            faults.append(f"README.md does not say: {row['needs']}")
        if row["kind"] == "linux":
            for program in PROGRAMS:
                page = os.path.join(staged, "share", "man", "man1", f"{program}.1")
                warned = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True)
                if warned.stderr or warned.returncode:
                    faults.append(f"{top}: {program}.1: {warned.stderr.strip()}")
        if not same:
            continue
        emulator = emulator_of(build)
        faults += suite_run(private, row, staged, build, emulator)
        if row["kind"] == "linux":
            for program in PROGRAMS:
                faults += held_run(private, top, staged, program, native, emulator)
                if root:
                    faults += alone(private, top, staged, program, emulator)
    return faults


def fresh_copy(private, staged, programs):
    """A folder of the check's own holding PROGRAMS of STAGED and nothing
    else, so that nothing beside a program can run in its place."""
    folder = private.folder(prefix="ombrin-check-")
    os.chmod(folder, 0o755)
    for program in programs:
        shutil.copy(os.path.join(staged, program), os.path.join(folder, os.path.basename(program)))
    return folder


def suite_run(private, row, staged, build, emulator):
    """The suite's whole-program tests, run on the release's programs."""
    folder = fresh_copy(private, staged, row["programs"])
    test = os.path.join(build, "tests", "programs_test" + (".exe" if row["kind"] == "windows" else ""))
    runner = list(emulator)
    if runner and os.path.basename(runner[0]) == "wine.sh":
        # A Wine prefix of the check's own, whose server goes with it.
        runner[1] = private.folder(prefix="ombrin-wine-")
        private.cleanups.append(lambda: run_tool([runner[0], runner[1], "wineserver", "-k"], dict(os.environ)))
    out, err, status = run_tool(runner + [test], dict(os.environ), folder, timeout=1200)
    if status != 0:
        text = (out or b"")[-3000:].decode(errors="replace") + (err or b"")[-1000:].decode(errors="replace")
        return [f"{os.path.basename(staged)}: the {row['preset']} suite's programs_test fails on its programs:\n"
                f"{text}"]
    return []


def qemu_for(program, emulator):
    """The dynamically linked qemu-user that runs PROGRAM here, with the
    processor model the suite ran it as: libfaketime holds its clock."""
    if emulator and os.path.basename(emulator[0]).startswith("qemu-"):
        qemu = re.sub(r"-static$", "", os.path.basename(emulator[0]))
        return [qemu] + cpu_of(emulator)
    return [{(1, 3): "qemu-i386", (2, 62): "qemu-x86_64"}.get(elf_kind(program)[::2], "qemu-unknown")]


def static_qemu(emulator):
    return re.sub(r"(-static)?$", "-static", os.path.basename(emulator[0]))


def cpu_of(emulator):
    return emulator[emulator.index("-cpu"):emulator.index("-cpu") + 2] if "-cpu" in emulator else []


def elf_kind(path):
    """An ELF file's class, byte order and machine, as its header gives them."""
    with open(path, "rb") as f:
        head = f.read(20)
    return head[4], head[5], int.from_bytes(head[18:20], "little" if head[5] == 1 else "big")


def libfaketime(program=sys.executable):
    """The libfaketime that holds the clock of dynamically linked PROGRAM,
    one of this machine's own."""
    for found in sorted(glob.glob("/usr/*lib*/faketime/libfaketime.so.1") +
                        glob.glob("/usr/lib/*/faketime/libfaketime.so.1")):
        if elf_kind(found) == elf_kind(os.path.realpath(program)):
            return found
    raise Refused("The check needs libfaketime (Debian: faketime), which this machine lacks.")


def held_run(private, top, staged, program, native, emulator):
    """PROGRAM under qemu-user with its clock held at HELD_SECOND prints what
    the native test copy prints at that second, each in a folder of its own."""
    path = os.path.join(staged, "bin", program)
    qemu = qemu_for(path, emulator)
    runner = shutil.which(qemu[0])
    # As the native test copy runs: no clear for tavrel to find.
    env = {"PATH": "/nonexistent", "TZ": "UTC"}
    ran = limited([runner] + qemu[1:] + [path], dict(env, LD_PRELOAD=libfaketime(runner), FAKETIME=HELD_DATE),
                  private.folder(prefix="ombrin-check-"))
    held = limited([os.path.join(native, "tests", f"{program}_held")], dict(env, HELD_CLOCK=str(HELD_SECOND)),
                   private.folder(prefix="ombrin-check-"))
    if ran is None or ran != held or not finished(ran):
        return [f"{top}/bin/{program} prints at {HELD_DATE} UTC other bytes than the native build"]
    return []


def limited(command, env, cwd):
    """What COMMAND prints, or None where it has not ended within ten minutes."""
    return run_tool(command, env, cwd, timeout=600)[0]


def finished(output):
    return b"\n00000000\n" in output and b"Press any key to continue" in output


def alone(private, top, staged, program, emulator):
    """Runs static PROGRAM in a root of its own that holds nothing but it and
    the static qemu that runs it here: no /bin/sh, no library, no /dev."""
    jail = private.folder(prefix="ombrin-jail-")
    os.chmod(jail, 0o755)
    shutil.copy(os.path.join(staged, "bin", program), os.path.join(jail, program))
    command = [f"/{program}"]
    if emulator and os.path.basename(emulator[0]).startswith("qemu-"):
        qemu = static_qemu(emulator)
        shutil.copy(shutil.which(qemu), os.path.join(jail, qemu))
        command = [f"/{qemu}"] + cpu_of(emulator) + command
    ran = limited([shutil.which("chroot"), jail] + command, {}, jail)
    if ran is None or not finished(ran):
        return [f"{top}/bin/{program} does not finish in an empty root"]
    return []


# ---- The commands ----------------------------------------------------------------------

def main(argv):
    # Names are read and written as UTF-8 whatever the locale, and the
    # release's own files take the modes it gives them.
    if not sys.flags.utf8_mode:
        os.execv(sys.executable, [sys.executable, "-X", "utf8", os.path.abspath(__file__)] + argv)
    os.umask(0o022)
    parser = argparse.ArgumentParser(prog="tools/release.py", description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    for command, has_dist in (("make", True), ("check", True), ("name", False), ("archives", False)):
        p = sub.add_parser(command)
        if command != "check":
            p.add_argument("--commit", default="HEAD", help="the commit to release (HEAD unless given)")
        if has_dist:
            p.add_argument("dist", nargs="?", default=os.path.join(SOURCE, "dist"), metavar="DIST_DIR")
    args = parser.parse_args(argv)
    try:
        check_path("The source tree", SOURCE)
        with Private() as private:
            if args.command == "make":
                make(private, SOURCE, args.commit, args.dist)
            elif args.command == "check":
                check(private, SOURCE, args.dist)
            else:
                commit = start(SOURCE, args.commit)
                if commit is None:
                    name = read_release_file(SOURCE)[0]
                    with open(os.path.join(SOURCE, "cmake", "platforms.txt"), encoding="utf-8") as f:
                        table = read_table(f.read())
                else:
                    name, table = commit.name, read_table(commit.text("cmake/platforms.txt"))
                print(name if args.command == "name" else "\n".join(archive_names(name, table, commit is not None)))
    except Refused as e:
        print(f"{args.command} stopped: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{args.command} stopped: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
