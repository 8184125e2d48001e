#!/usr/bin/env python3
"""Tests of tools/release.py: the release and its check, run on a throwaway
project of their own (Fixture), so that a whole release goes through in
seconds, and the functions that read the sources.

    python3 tools/release_test.py [-v] [TestCase[.test]]

Every test works in a new folder of its own under the system's temporary
folder and removes it, so a run after a failed one starts afresh. The
environment it was started in (a packager's CFLAGS, LDFLAGS and the like
included) reaches the release; nothing of it may change what it makes.
"""

import gzip
import hashlib
import io
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import release  # noqa: E402

FIXTURE_DATE = 1797811200  # 2026-12-21 00:00:00 UTC
# What the fixture's programs print: the clock's second among it, so that
# a run whose clock is not held prints other bytes.
OUTPUT = "a stand-in at {}\\n00000000\\nPress any key to continue\\n"


def run(command, cwd=None, env=None, check=True, timeout=600, **kw):
    if "input" not in kw:
        kw["stdin"] = subprocess.DEVNULL
    done = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, errors="surrogateescape",
                          timeout=timeout, **kw)
    if check and done.returncode != 0:
        raise AssertionError(f"{command} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.chmod(path, mode)


def entries(folder):
    return sorted(os.listdir(folder))


def alive(pid):
    """Whether process PID runs (a zombie, ended and not yet reaped, does not)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def tree_state(folder):
    """Every name under FOLDER with its kind, mode, time and bytes' hash."""
    state = {}
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(top, name)
            st = os.lstat(path)
            digest = ""
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            state[path] = (st.st_mode, st.st_mtime_ns, digest)
    return state


class Fixture:
    """A git checkout holding the release tool, builds.cmake and a table of
    two platforms of its own, both built here, one of each kind (native: a
    tarball of two static programs, their manual pages and READMEs; script:
    a zip of two shell scripts standing in for Windows programs), their
    presets and the default one, whose build holds the held copies that the
    check compares the programs' output with. Its commit is of 2026-12-21."""

    TABLE = ("native | linux-native | linux | ELF .* static | - | a fixture's machine | a fixture's machine | - | -\n"
             "script | win-script | windows | shell script | - | a fixture's machine | a fixture's machine | - | 5.1\n")

    def __init__(self, tree, object_format="sha1"):
        self.tree = tree
        for path in ("tools/release.py", "cmake/builds.cmake"):
            os.makedirs(os.path.dirname(f"{tree}/{path}"), exist_ok=True)
            shutil.copy(f"{SOURCE}/{path}", f"{tree}/{path}")
        write(f"{tree}/cmake/platforms.txt", "# The fixture's platforms, in the project's own fields\n" + self.TABLE)
        write(f"{tree}/CMakePresets.json", """{
  "version": 6,
  "configurePresets": [
    {"name": "base", "hidden": true, "binaryDir": "${sourceDir}/build-${presetName}",
     "cacheVariables": {"CMAKE_BUILD_TYPE": "Release"}},
    {"name": "default", "inherits": "base", "binaryDir": "${sourceDir}/build",
     "cacheVariables": {"FIXTURE_KIND": "default"}},
    {"name": "native", "inherits": "base", "cacheVariables": {"FIXTURE_KIND": "linux"}},
    {"name": "script", "inherits": "base", "cacheVariables": {"FIXTURE_KIND": "windows"}}
  ]
}
""")
        write(f"{tree}/CMakeLists.txt", """cmake_minimum_required(VERSION 3.25)
#[[ project(ombrin VERSION 9.9) in a bracket comment is no call ]]
project(ombrin VERSION 1.0 LANGUAGES NONE)
option(BUILD_TESTING "Build the tests" ON)
set(executable FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
               WORLD_EXECUTE)
set(exe "")
if(FIXTURE_KIND STREQUAL "linux")
  enable_language(CXX)
  foreach(program ombrin tavrel)
    add_executable(${program} main.cpp)
    target_link_options(${program} PRIVATE -static)
    install(TARGETS ${program} DESTINATION bin)
    install(FILES ${program}.1 DESTINATION share/man/man1)
  endforeach()
  install(FILES README.md NEWS.md LICENSE DESTINATION share/doc/ombrin)
  configure_file(packaging/README-linux.txt README-linux COPYONLY)
elseif(FIXTURE_KIND STREQUAL "windows")
  set(exe .exe)
  foreach(program ombrin tavrel)
    configure_file(program.sh ${program}.exe COPYONLY ${executable})
    install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/${program}.exe DESTINATION .)
  endforeach()
  configure_file(packaging/README-windows.txt README.txt COPYONLY)
  configure_file(LICENSE LICENSE.txt COPYONLY)
  configure_file(NEWS.md NEWS.txt COPYONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
                ${CMAKE_CURRENT_BINARY_DIR}/NEWS.txt DESTINATION .)
elseif(FIXTURE_KIND STREQUAL "default" AND BUILD_TESTING)
  foreach(program ombrin tavrel)
    configure_file(program.sh tests/${program}_held COPYONLY ${executable})
  endforeach()
endif()
if(BUILD_TESTING AND NOT FIXTURE_KIND STREQUAL "default")
  configure_file(programs_test.sh tests/programs_test${exe} COPYONLY ${executable})
endif()
""")
        write(f"{tree}/main.cpp", "#include <cstdio>\n#include <ctime>\n"
              f'int main() {{ std::printf("{OUTPUT.format("%lld")}", static_cast<long long>(std::time(nullptr))); }}\n')
        write(f"{tree}/program.sh", f"#!/bin/sh\nprintf '{OUTPUT.format('%s')}' \"${{HELD_CLOCK:-$(date +%s)}}\"\n", 0o755)
        write(f"{tree}/programs_test.sh", "#!/bin/sh\n# The programs beside it run and finish.\n"
              "for p in ombrin tavrel; do \"./$p\"* | grep -qx 00000000 || exit 1; done\n", 0o755)
        for p in release.PROGRAMS:
            write(f"{tree}/{p}.1", f".TH {p} 1 2026-12-21 fixture\n.SH NAME\n{p} \\- a stand-in\n")
        write(f"{tree}/LICENSE", "Copyright the fixture\n")
        write(f"{tree}/NEWS.md", "# The fixture's news\n\n```\n## 0.1\n```\n\n## 1.0\n\nThe first.\n")
        write(f"{tree}/README.md", "# The fixture\n\nIt runs on a fixture's\nmachine.\n")
        for kind in ("linux", "windows"):
            write(f"{tree}/packaging/README-{kind}.txt", "The fixture\n===========\n\nFor a fixture's machine.\n")
        self.git("init", "-q", f"--object-format={object_format}")
        self.commit("fixture")

    def git(self, *args, cwd=None, input=None):
        date = f"@{FIXTURE_DATE} +0000"
        env = dict(os.environ, GIT_AUTHOR_DATE=date, GIT_COMMITTER_DATE=date, GIT_CONFIG_NOSYSTEM="1",
                   GIT_CONFIG_GLOBAL="/dev/null")
        more = {} if input is None else {"input": input}
        return run(["git", "-c", "user.name=fixture", "-c", "user.email=fixture@test", "-c",
                    "init.defaultBranch=main", *args], cwd=cwd or self.tree, env=env, **more).stdout

    def commit(self, message):
        self.git("add", "-A")
        self.git("commit", "-q", "--allow-empty", "-m", message)
        return self.git("rev-parse", "HEAD").strip()

    def tool(self, *args, env=None, check=True, tree=None, **kw):
        return run([sys.executable, f"{tree or self.tree}/tools/release.py", *args], env=env, check=check, **kw)

    def suites(self):
        """The builds the check takes: the default preset's and each platform's,
        built as the release builds, whatever flags the test was given."""
        env = {k: v for k, v in os.environ.items() if k not in ("CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS")}
        for preset in ("default", "native", "script"):
            run(["cmake", "--preset", preset], cwd=self.tree, env=env)
            run(["cmake", "--build", "build" if preset == "default" else f"build-{preset}"], cwd=self.tree, env=env)

    def name(self):
        return self.tool("name").stdout.strip()


def members(archive):
    """(name, mode, owner, time) of each member of ARCHIVE, in its order."""
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as z:
            return [(i.filename.rstrip("/"), i.external_attr >> 16, None, i.date_time) for i in z.infolist()]
    with tarfile.open(archive) as t:
        return [(m.name, m.mode | (stat.S_IFDIR if m.isdir() else stat.S_IFREG), (m.uid, m.gid, m.uname, m.gname),
                 m.mtime) for m in t.getmembers()]


class FixtureTest(unittest.TestCase):
    """Each test in a new folder of its own: WORK, with TMPDIR inside it, so
    that what a release leaves in the temporary folder shows."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="ombrin-release-test-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.tmp = os.path.join(self.work, "tmp")
        os.mkdir(self.tmp)
        self.env = dict(os.environ, TMPDIR=self.tmp)
        self.env.pop("SOURCE_DATE_EPOCH", None)

    def fixture(self, name="tree", **kw):
        return Fixture(os.path.join(self.work, name), **kw)

    def assertSameBytes(self, first, second, names=None):
        """Each file of folder FIRST (or those of NAMES) holds in SECOND the same bytes;
        where one does not, diffoscope says where they differ."""
        differ = []
        for f in names or entries(first):
            with open(f"{first}/{f}", "rb") as a, open(f"{second}/{f}", "rb") as b:
                if a.read() != b.read():
                    differ.append(f)
        if differ and shutil.which("diffoscope"):
            for f in differ:
                print(run(["diffoscope", "--text", "-", f"{first}/{f}", f"{second}/{f}"], check=False).stdout[-6000:],
                      file=sys.stderr)
        self.assertEqual(differ, [], "these differ")

    def assertLeftNothing(self):
        self.assertEqual(entries(self.tmp), [], "the release left folders in TMPDIR")

    def stand_in(self, name, script):
        """A folder for PATH whose NAME runs shell SCRIPT, then the real NAME."""
        folder = os.path.join(self.work, f"stand-in-{name}")
        write(f"{folder}/{name}", f"#!/bin/sh\n{script}\nexec {shutil.which(name)} \"$@\"\n", 0o755)
        return dict(self.env, PATH=f"{folder}:{self.env['PATH']}")


# ---- What the sources say -------------------------------------------------------------

class Sources(unittest.TestCase):
    def test_version_as_cmake_reads_it(self):
        cases = [
            ("project(ombrin VERSION 1.2 LANGUAGES CXX)", "1.2"),
            ('PROJECT(ombrin "VERSION" "2.0.1")', "2.0.1"),
            ("# project(ombrin VERSION 9.9)\nproject(ombrin VERSION 1.0)", "1.0"),
            ("#[[\nproject(ombrin VERSION 9.9)\n]]\nproject(ombrin VERSION 1.0)", "1.0"),
            ("#[==[ ]] project(ombrin VERSION 9.9) ]==]\nproject(ombrin VERSION 1.0)", "1.0"),
            ('message("project(ombrin VERSION 9.9)")\nproject(ombrin VERSION 1.0)', "1.0"),
            ("set(x [[project(ombrin VERSION 9.9)]])\nproject(ombrin\n  # VERSION 9.9\n  VERSION 1.0)", "1.0"),
            ("project(ombrin LANGUAGES CXX)", None),
            ("project(ombrin VERSION ${v})", None),
            ("", None),
        ]
        for text, version in cases:
            with self.subTest(text=text):
                if version:
                    self.assertEqual(release.version_of(text), version)
                else:
                    self.assertRaises(release.Refused, release.version_of, text)

    def test_news_top_section_as_markdown_reads_it(self):
        cases = [
            ("# News\n\n## 1.1\n\n## 1.0\n", "1.1"),
            ("# News\n\n```\n## 9.9\n```\n\n## 1.0\n", "1.0"),
            ("~~~~\n## 9.9\n~~~\n## 9.8\n~~~~\n## 1.0 ##\n", "1.0"),
            ("    ## 9.9 (indented code)\n## 1.0\n", "1.0"),
            ("# News\n### 9.9\n", ""),
            ("<!--\n## 1.2 (draft)\n-->\n## 1.0\n", "1.0"),
            ("<!-- ## 1.2 --> \n## 1.0\n", "1.0"),
            ("# News\n\n1.1\n---\n\n## 1.0\n", "1.1"),
            ("# News\n\n---\n\n## 1.0\n", "1.0"),
            ("##\t1.1\n", "1.1"),
            ("#5 is no heading\n## 1.0\n", "1.0"),
        ]
        for text, top in cases:
            with self.subTest(text=text):
                self.assertEqual(release.top_news_section(text), top)

    def test_source_date_is_one_a_zip_holds(self):
        cases = [
            ("315532800", 315532800, ""),
            ("4354819199", 4354819199, ""),
            ("0315532800", 315532800, ""),
            ("315532799", None, "before 1980"),
            ("4354819200", None, "after 2107"),
            ("1.5", None, "not a whole number"),
            ("", None, "not a whole number"),
            ("-1", None, "not a whole number"),
        ]
        saved = os.environ.get("SOURCE_DATE_EPOCH")
        self.addCleanup(lambda: os.environ.__setitem__("SOURCE_DATE_EPOCH", saved) if saved is not None
                        else os.environ.pop("SOURCE_DATE_EPOCH", None))
        for given, date, why in cases:
            with self.subTest(given=given):
                os.environ["SOURCE_DATE_EPOCH"] = given
                if date is None:
                    with self.assertRaisesRegex(release.Refused, why):
                        release.source_date(FIXTURE_DATE)
                else:
                    self.assertEqual(release.source_date(FIXTURE_DATE), date)

    def test_last_zip_second_is_dated_2107(self):
        with tempfile.TemporaryDirectory() as folder:
            write(f"{folder}/top/f", "x")
            data = release.packed(folder, "top", "zip", [], release.ZIP_LAST)
            with zipfile.ZipFile(io.BytesIO(data)) as z:
                self.assertEqual({i.date_time for i in z.infolist()}, {(2107, 12, 31, 23, 59, 58)})


# ---- Making a release -----------------------------------------------------------------

class Make(FixtureTest):
    def test_release_is_the_commits_files_packed_as_promised(self):
        fx = self.fixture()
        commit = fx.git("rev-parse", "HEAD").strip()
        name = f"1.0+git20261221.{commit[:7]}"
        self.assertEqual(fx.name(), name)
        archives = [f"ombrin-{name}-linux-native.tar.gz", f"ombrin-{name}-win-script.zip", f"ombrin-{name}.tar.gz"]
        self.assertEqual(fx.tool("archives").stdout.split(), archives)
        dist = os.path.join(self.work, "dist")
        fx.tool("make", dist, env=self.env)
        self.assertLeftNothing()
        self.assertEqual(entries(dist), sorted(archives + ["SHA256SUMS"]))
        self.assertEqual(stat.S_IMODE(os.stat(dist).st_mode), 0o755)
        for f in entries(dist):
            self.assertEqual(stat.S_IMODE(os.stat(f"{dist}/{f}").st_mode), 0o644, f)
        run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=dist)
        for archive in archives:
            top = archive.rsplit(".zip", 1)[0].rsplit(".tar.gz", 1)[0]
            found = members(f"{dist}/{archive}")
            names = [m[0] for m in found]
            self.assertEqual(names, sorted(names), archive)
            self.assertEqual(names[0], top)
            for member, mode, owner, when in found:
                with self.subTest(member=member):
                    self.assertTrue(member == top or member.startswith(top + "/"))
                    program = member.endswith((".exe", ".sh", "/tools/release.py")) or "/bin/" in member
                    want = stat.S_IFDIR | 0o755 if stat.S_ISDIR(mode) else stat.S_IFREG | (0o755 if program else 0o644)
                    self.assertEqual(oct(mode), oct(want))
                    if owner:
                        self.assertEqual(owner, (0, 0, "", ""))
                        self.assertEqual(when, FIXTURE_DATE)
                    else:
                        self.assertEqual(when, time.gmtime(FIXTURE_DATE)[:6])
        # The source archive: the commit's files as git holds them, and RELEASE.
        source = f"{dist}/ombrin-{name}.tar.gz"
        with tarfile.open(source) as t:
            files = {m.name.split("/", 1)[1]: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}
        committed = fx.git("ls-files").split()
        self.assertEqual(sorted(files), sorted(committed + ["RELEASE"]))
        for path in committed:
            self.assertEqual(files[path], subprocess.run(["git", "-C", fx.tree, "cat-file", "blob", f"HEAD:{path}"],
                                                         capture_output=True).stdout, path)
        self.assertEqual(files["RELEASE"].decode(), f"name {name}\ncommit {commit}\ndate {FIXTURE_DATE}\n")
        with open(source, "rb") as f:
            recorded = subprocess.run(["git", "get-tar-commit-id"], input=gzip.decompress(f.read()),
                                      capture_output=True).stdout
        self.assertEqual(recorded.decode().strip(), commit)

    def test_same_bytes_from_any_clone_and_environment(self):
        fx = self.fixture()
        plain = os.path.join(self.work, "plain")
        fx.tool("make", plain, env=self.env)
        # A clone whose git replaces LICENSE's blob, whose CMakeLists.txt says
        # 9.9 behind assume-unchanged, whose attributes turn line ends to CRLF,
        # and which holds edits and files of its own; released under umask
        # 002, in an environment that would change the build and the
        # archives (a packager's flags among it).
        clone = os.path.join(self.work, "other clone")
        fx.git("clone", "-q", fx.tree, clone)
        blob = run(["sh", "-c", "echo replaced | git hash-object -w --stdin"], cwd=clone).stdout.strip()
        fx.git("replace", fx.git("rev-parse", "HEAD:LICENSE", cwd=clone).strip(), blob, cwd=clone)
        write(f"{clone}/.git/info/attributes", "* text eol=crlf\n")
        fx.git("update-index", "--assume-unchanged", "CMakeLists.txt", cwd=clone)
        with open(f"{clone}/CMakeLists.txt", "a", encoding="utf-8") as f:
            f.write("project(ombrin VERSION 9.9)\n")
        write(f"{clone}/untracked.txt", "the maker's\n")
        env = dict(self.env, CFLAGS="-O0", CXXFLAGS="-O0 -DX=1", LDFLAGS="-Wl,-z,relro -Wl,-z,now",
                   MAKEFLAGS="CXX_FLAGS=-O0", GNUMAKEFLAGS="-k", MAKEFILES="/nonexistent", CMAKE_GENERATOR="Ninja",
                   DESTDIR="/nonexistent", CMAKE_BUILD_PARALLEL_LEVEL="1", GNUTARGET="binary",
                   TAR_OPTIONS="--format=v7", GZIP="-1", LANG="de_DE.UTF-8", TZ="Pacific/Kiritimati",
                   HOME=os.path.join(self.work, "home"), CMAKE_INSTALL_MODE="ABS_SYMLINK",
                   GIT_CONFIG_PARAMETERS="'core.autocrlf'='true'", DEB_BUILD_OPTIONS="nocheck")
        dist = os.path.join(self.work, "from other")
        run(["sh", "-c", f"umask 002 && exec {sys.executable} tools/release.py make '{dist}'"], cwd=clone, env=env)
        self.assertEqual(entries(dist), entries(plain))
        self.assertSameBytes(plain, dist)

    def test_one_commit_whatever_lands_meanwhile(self):
        # A commit lands on the clone after every call of git: whatever the
        # release read of HEAD after the first, it is the named commit's.
        fx = self.fixture()
        git = shutil.which("git")
        land = (f'"{git}" "$@"; status=$?; (cd "{fx.tree}" && date +%N >>LICENSE && '
                f'"{git}" -c user.name=x -c user.email=x@x commit -qam later >/dev/null 2>&1); exit $status')
        folder = os.path.join(self.work, "stand-in-git")
        write(f"{folder}/git", f"#!/bin/sh\n{land}\n", 0o755)
        landing = os.path.join(self.work, "landing")
        fx.tool("make", landing, env=dict(self.env, PATH=f"{folder}:{self.env['PATH']}"))
        name = [f for f in entries(landing) if f.endswith("-win-script.zip")][0][len("ombrin-"):-len("-win-script.zip")]
        self.assertNotEqual(fx.name(), name, "no commit landed")
        named = os.path.join(self.work, "named")
        fx.tool("make", "--commit", name.rsplit(".", 1)[1], named, env=self.env)
        self.assertEqual(entries(named), entries(landing))
        self.assertSameBytes(named, landing)

    def test_a_tagged_commit_is_its_version_and_a_released_one_stops(self):
        fx = self.fixture()
        fx.git("tag", "-a", "v1.0", "-m", "ombrin 1.0")
        self.assertEqual(fx.name(), "1.0")
        fx.commit("after the tag")
        done = fx.tool("make", os.path.join(self.work, "dist"), env=self.env, check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn("the tag v1.0 names another commit", done.stderr)
        self.assertLeftNothing()
        self.assertFalse(os.path.exists(os.path.join(self.work, "dist")))
        self.assertRegex(fx.tool("name", "--commit", "v1.0").stdout, r"^1\.0\n$")

    def test_a_sha256_repository_and_its_source_archive_release(self):
        fx = self.fixture(object_format="sha256")
        dist = os.path.join(self.work, "dist")
        fx.tool("make", dist, env=self.env)
        name = fx.name()
        source = os.path.join(self.work, "unpacked")
        os.mkdir(source)
        with tarfile.open(f"{dist}/ombrin-{name}.tar.gz") as t:
            t.extractall(source)
        tree = f"{source}/ombrin-{name}"
        with open(f"{tree}/RELEASE", encoding="utf-8") as f:
            self.assertRegex(f.read(), r"\ncommit [0-9a-f]{64}\n")
        # Unpacked, with no git of its own: the same program archives, by the
        # name and date its RELEASE gives, and no source archive.
        self.assertEqual(fx.tool("name", tree=tree).stdout.strip(), name)
        again = os.path.join(self.work, "again")
        fx.tool("make", again, env=self.env, tree=tree)
        self.assertEqual(entries(again), sorted(f for f in entries(dist) if f != f"ombrin-{name}.tar.gz"))
        self.assertSameBytes(dist, again, [f for f in entries(again) if f != "SHA256SUMS"])


# ---- Its folders --------------------------------------------------------------------------

class Folders(FixtureTest):
    def test_an_existing_dist_dir_is_refused_and_left_as_it_was(self):
        fx = self.fixture()
        target = os.path.join(self.work, "the maker's")
        write(f"{target}/keep", "the maker's\n")
        cases = {"an empty folder": lambda p: os.mkdir(p),
                 "a folder of the maker's": lambda p: shutil.copytree(target, p),
                 "a file": lambda p: write(p, "the maker's\n"),
                 "a link to a folder": lambda p: os.symlink(target, p),
                 "a dangling link": lambda p: os.symlink("/nonexistent", p),
                 "a FIFO": lambda p: os.mkfifo(p)}
        for what, make in cases.items():
            with self.subTest(what=what):
                dist = os.path.join(self.work, f"dist {what}")
                make(dist)
                before = tree_state(self.work)
                done = fx.tool("make", dist, env=self.env, check=False, timeout=60)
                self.assertEqual(done.returncode, 1)
                self.assertIn("exists", done.stderr)
                self.assertIn("remove that one, or name another", done.stderr)
                self.assertEqual(tree_state(self.work), before)

    def test_paths_are_names_and_those_no_tool_takes_are_refused(self):
        odd = "odd [x] *? é $ a=b"
        fx = self.fixture(f"{odd} tree")
        dist = os.path.join(self.work, f"{odd} dist")
        fx.tool("make", dist, env=self.env)
        run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist)
        for bad in ("new\nline", "a\ttab", 'a "quote"'):
            with self.subTest(dist=bad):
                done = fx.tool("make", os.path.join(self.work, bad), env=self.env, check=False)
                self.assertEqual(done.returncode, 1)
                self.assertIn("which the build's tools cannot take", done.stderr)
        # What the build's tools read as more than a name, in the folder it
        # builds in ('=' would end -ffile-prefix-map's old path, and the
        # programs would hold the path).
        for bad in ("semi;colon", "hash#", "back\\slash", "a=b", "it's", "a&b", "$x", "[x]", "a:b", "a|b", "a b",
                    "missing"):
            with self.subTest(tmpdir=bad):
                if bad != "missing":
                    os.makedirs(os.path.join(self.work, bad))
                done = fx.tool("make", os.path.join(self.work, "d"), check=False,
                               env=dict(self.env, TMPDIR=os.path.join(self.work, bad)))
                self.assertEqual(done.returncode, 1)
                self.assertIn("TMPDIR", done.stderr)
        self.assertFalse(os.path.lexists(os.path.join(self.work, "d")))
        done = fx.tool("make", os.path.join(self.work, "bad\udcff"), env=self.env, check=False)
        self.assertIn("which the build's tools cannot take", done.stderr)
        self.assertLeftNothing()

    def test_a_folder_others_can_write_in_is_refused(self):
        fx = self.fixture()
        shared = os.path.join(self.work, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)
        sticky = os.path.join(self.work, "sticky")
        os.mkdir(sticky)
        os.chmod(sticky, 0o1777)
        for what, env, dist in (("DIST_DIR", self.env, f"{shared}/dist"),
                                ("TMPDIR", dict(self.env, TMPDIR=shared), f"{self.work}/dist"),
                                ("DIST_DIR", self.env, f"{shared}/sub/dist")):
            with self.subTest(what=what, dist=dist):
                os.makedirs(os.path.dirname(dist), exist_ok=True)
                done = fx.tool("make", dist, env=env, check=False)
                self.assertEqual(done.returncode, 1)
                self.assertIn(f"{shared} can be written by other users", done.stderr)
                self.assertEqual(entries(shared), [] if "sub" not in dist else ["sub"])
        fx.tool("make", f"{sticky}/dist", env=dict(self.env, TMPDIR=sticky))
        self.assertEqual(entries(sticky), ["dist"])
        if os.geteuid() == 0:
            os.chown(shared, 65534, 65534)
            os.chmod(shared, 0o755)
            done = fx.tool("make", f"{shared}/dist", env=self.env, check=False)
            self.assertIn("is another user's", done.stderr)
        self.assertLeftNothing()

    def test_a_checkout_git_refuses_is_no_tree_to_release(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to give the checkout to another user")
        fx = self.fixture()
        # Unreadable to this user's git (another's), with a RELEASE of its
        # own in the working tree: neither the commit nor the tree is made.
        write(f"{fx.tree}/RELEASE", f"name 1.0\ncommit {'0' * 40}\ndate {FIXTURE_DATE}\n")
        run(["chown", "-R", "65534:65534", fx.tree])
        done = fx.tool("make", os.path.join(self.work, "dist"), env=self.env, check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn("git cannot read the checkout", done.stderr)
        self.assertFalse(os.path.lexists(os.path.join(self.work, "dist")))
        self.assertLeftNothing()

    def test_a_commit_whose_tree_escapes_or_whose_version_cmake_reads_otherwise_is_refused(self):
        fx = self.fixture()
        escaping = fx.git("mktree", input=fx.git("ls-tree", "HEAD") +
                          f"040000 tree {fx.git('rev-parse', 'HEAD^{tree}').strip()}\t..\n").strip()
        fx.git("update-ref", "refs/heads/escaping", fx.git("commit-tree", escaping, "-m", "escaping").strip())
        names = run(["sh", "-c", "printf 'x' | git hash-object -w --stdin"], cwd=fx.tree).stdout.strip()
        raw = fx.git("mktree", input=fx.git("ls-tree", "HEAD") + f"100644 blob {names}\t\udcff\n")
        fx.git("update-ref", "refs/heads/raw", fx.git("commit-tree", raw.strip(), "-m", "raw").strip())
        with open(f"{fx.tree}/CMakeLists.txt", encoding="utf-8") as f:
            text = f.read()
        write(f"{fx.tree}/CMakeLists.txt", text.replace("project(ombrin VERSION 1.0",
                                                        "if(FALSE)\n  project(ombrin VERSION 1.0)\nendif()\n"
                                                        "project(ombrin VERSION 1.1"))
        fx.git("checkout", "-q", "-b", "unread")
        fx.commit("a version CMake skips")
        for branch, says in (("escaping", "no plain name inside the tree"), ("raw", "a name that is no UTF-8"),
                             ("unread", "CMake reads the version 1.1")):
            with self.subTest(branch=branch):
                done = fx.tool("make", "--commit", branch, os.path.join(self.work, branch), env=self.env,
                               check=False)
                self.assertEqual(done.returncode, 1)
                self.assertIn(says, done.stderr)
                self.assertFalse(os.path.lexists(os.path.join(self.work, branch)))
        self.assertEqual(sorted(os.listdir(self.work)), ["tmp", "tree"])
        self.assertLeftNothing()

    def test_two_releases_at_once_give_one_whole_release_and_one_refusal(self):
        fx = self.fixture()
        # Also where the file system has no rename that refuses to replace
        # (renameat2 answering EINVAL, as on some NFS).
        without = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=renameat2:error=EINVAL"]
        for way in ("renameat2", "rename"):
            if way == "rename" and shutil.which("strace") is None:
                continue
            with self.subTest(way=way):
                dist = os.path.join(self.work, f"dist-{way}")
                # The first, at its first configure, lets a second release go
                # through into the same DIST_DIR.
                second = (f"! mkdir '{dist}.second' 2>/dev/null || {{ "
                          f"PATH='{self.env['PATH']}' {sys.executable} '{fx.tree}/tools/release.py' make '{dist}' "
                          f">'{dist}.out' 2>&1; echo $? >'{dist}.status'; }}")
                done = run((without if way == "rename" else []) +
                           [sys.executable, f"{fx.tree}/tools/release.py", "make", dist],
                           env=self.stand_in("cmake", second), check=False)
                with open(f"{dist}.status", encoding="utf-8") as f:
                    self.assertEqual(f.read().strip(), "0")
                self.assertEqual(done.returncode, 1)
                self.assertIn("could not be put at", done.stderr)
                run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=dist)
                self.assertEqual(len(entries(dist)), 4)
                self.assertEqual([e for e in os.listdir(self.work) if e.startswith(".")], [])
                self.assertLeftNothing()

    def test_an_interrupted_release_leaves_no_dist_dir(self):
        fx = self.fixture()
        for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL):
            with self.subTest(signal=sig.name):
                dist = os.path.join(self.work, f"dist-{sig.name}")
                # The release's own process is the stand-in's parent; what the
                # stand-in started must be gone with the release.
                pids = os.path.join(self.work, f"pids-{sig.name}")
                env = self.stand_in("cmake", f"sleep 60 & echo $! >>'{pids}'; kill -{sig.name[3:]} $PPID; wait")
                done = fx.tool("make", dist, env=env, check=False)
                self.assertNotEqual(done.returncode, 0)
                self.assertFalse(os.path.lexists(dist))
                with open(pids, encoding="utf-8") as f:
                    for pid in f.read().split():
                        if sig != signal.SIGKILL:
                            self.assertFalse(alive(int(pid)), "the release left what a tool started running")
                        else:
                            os.kill(int(pid), signal.SIGKILL)
                if sig != signal.SIGKILL:
                    self.assertLeftNothing()
                    self.assertEqual([e for e in os.listdir(self.work) if e.startswith(".")], [])

    def test_a_full_disk_fails_the_release_and_leaves_nothing(self):
        # As root, in a mount namespace, so that the disk's folders have
        # their real owners.
        if os.geteuid() != 0 or run(["unshare", "-m", "true"], check=False).returncode != 0:
            self.skipTest("needs root and a mount namespace")
        fx = self.fixture()
        disk = os.path.join(self.work, "disk")
        os.mkdir(disk)
        script = (f"mount -t tmpfs -o size=64k tmpfs '{disk}' && "
                  f"{sys.executable} '{fx.tree}/tools/release.py' make '{disk}/dist'; status=$?; "
                  f"ls -A '{disk}'; exit $status")
        done = run(["unshare", "-m", "sh", "-c", script], env=self.env, check=False)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("No space left on device", done.stderr)
        self.assertEqual(done.stdout, "", "the release left this on the full disk")
        self.assertLeftNothing()


# ---- Checking a release -------------------------------------------------------------------

class Check(FixtureTest):
    def made(self):
        fx = self.fixture()
        fx.suites()
        dist = os.path.join(self.work, "dist")
        fx.tool("make", dist, env=self.env)
        return fx, dist

    def test_passes_on_its_release_reading_nothing_there_but_bytes(self):
        if shutil.which("strace") is None:
            self.skipTest("strace not found")
        fx, dist = self.made()
        # A tag named as the commit's short id, on another commit, is no
        # name of the release's commit.
        short = fx.git("rev-parse", "--short=7", "HEAD").strip()
        fx.git("tag", short, fx.git("commit-tree", "HEAD^{tree}", "-m", "another").strip())
        builds = {b: tree_state(f"{fx.tree}/{b}") for b in ("build", "build-native", "build-script")}
        log = os.path.join(self.work, "strace.log")
        done = run(["strace", "-f", "-qq", "-y", "-o", log, sys.executable, f"{fx.tree}/tools/release.py", "check",
                    dist], env=self.env, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("is commit", done.stdout)
        # What touched DIST_DIR: only opening for reading, reading and looking.
        allowed = ("openat", "newfstatat", "fstat", "statx", "read", "close", "getdents64", "lseek", "fcntl",
                   "ioctl", "lstat", "stat")
        opened = set()
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f:
                if dist not in line:
                    continue
                call = line.split(None, 1)[1].split("(", 1)[0]
                with self.subTest(line=line):
                    self.assertIn(call, allowed)
                    self.assertNotRegex(line, r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC")
                m = re.search(r'openat\([0-9]+<' + re.escape(dist) + r'>, "([^"]+)"', line)
                if m:
                    opened.add(m.group(1))
        self.assertEqual(sorted(opened), entries(dist))
        for b, state in builds.items():
            self.assertEqual(tree_state(f"{fx.tree}/{b}"), state, f"the check changed {b}")
        self.assertLeftNothing()

    def test_names_every_fault_in_dist_dir_and_follows_none(self):
        fx, dist = self.made()
        name = fx.name()
        zip_name = f"ombrin-{name}-win-script.zip"
        with open(f"{dist}/{zip_name}", "ab") as f:
            f.write(b"x")
        os.remove(f"{dist}/ombrin-{name}.tar.gz")
        tarball = f"ombrin-{name}-linux-native.tar.gz"
        os.remove(f"{dist}/{tarball}")
        os.symlink("/dev/zero", f"{dist}/{tarball}")
        os.mkfifo(f"{dist}/SHA256SUMS.part")
        os.mkdir(f"{dist}/a folder")
        write(f"{dist}/clear.bat", "echo planted\n")
        write(f"{dist}/x\x1b[2K\rpassed", "")
        with open(f"{dist}/SHA256SUMS", "r+b") as f:
            f.truncate(64 << 30)  # sparse: what reads it whole runs out of memory
        done = fx.tool("check", dist, env=self.env, check=False, timeout=300)
        self.assertEqual(done.returncode, 1)
        for fault in (f"{zip_name}: other bytes", f"ombrin-{name}.tar.gz: missing", f"{tarball}: a link",
                      "SHA256SUMS.part: not of the release (a FIFO)", "a folder: not of the release (a folder)",
                      "clear.bat: not of the release", "SHA256SUMS: other bytes",
                      "'x\\x1b[2K\\rpassed': not of the release", "checked with the same"):
            self.assertIn(fault, done.stderr)
        self.assertNotIn("\x1b", done.stderr)
        self.assertNotIn("prints", done.stderr)
        os.rename(dist, dist + ".real")
        os.symlink(dist + ".real", dist)
        done = fx.tool("check", dist, env=self.env, check=False)
        self.assertIn("is not a folder (a link is not followed)", done.stderr)
        self.assertLeftNothing()

    def test_programs_that_no_suite_ran_are_named_and_not_run(self):
        fx, dist = self.made()
        write(f"{fx.tree}/build-script/tavrel.exe", f"#!/bin/sh\ntouch '{self.work}/ran'\n", 0o755)
        done = fx.tool("check", dist, env=self.env, check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn(f"ombrin-{fx.name()}-win-script/tavrel.exe is not what the script suite ran, and was not run",
                      done.stderr)
        self.assertNotIn("SOURCE_DATE_EPOCH", done.stderr)
        self.assertFalse(os.path.exists(f"{self.work}/ran"))

    def test_what_it_lacks_is_named_before_anything_is_made(self):
        fx, dist = self.made()
        tools = os.path.join(self.work, "tools")
        os.mkdir(tools)
        for tool in ("git", "cmake", "readelf", "groff", "chroot", "sh"):
            if shutil.which(tool):
                os.symlink(shutil.which(tool), f"{tools}/{tool}")
        done = fx.tool("check", dist, env=dict(self.env, PATH=tools), check=False)
        self.assertIn("needs file, which this machine lacks", done.stderr)
        os.symlink(shutil.which("file"), f"{tools}/file")
        done = fx.tool("check", dist, env=dict(self.env, PATH=tools), check=False)
        self.assertIn("needs qemu-x86_64, which this machine lacks", done.stderr)
        os.remove(f"{fx.tree}/build-script/tests/programs_test.exe")
        done = fx.tool("check", dist, env=self.env, check=False)
        self.assertIn("build-script/tests/programs_test.exe: bash .ci/run script", done.stderr)
        self.assertLeftNothing()


if __name__ == "__main__":
    unittest.main()
