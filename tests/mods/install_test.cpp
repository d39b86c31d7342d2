// ZIP install: archives written by Python's zipfile (stored, deflated, data descriptors), with
// central-directory fields altered to reach each refusal, and the inflater against zlib.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>

#include "mod_inflate.h"
#include "mods_test_support.h"

namespace fs = std::filesystem;
using namespace ZandrelV4;

namespace {

// The package that most tests here install. Its id and version fix where a good install ends:
// installed/pkg.a/1.0.0. The refusal table also uses its length, since declaring kManifest.size()
// + 1 or - 1 in the central directory contradicts the deflated data by exactly one byte.
const std::string kManifest = mods_test::manifest_text(1, "pkg.a", "1.0.0", "", "");

// Builds one JSON object for the entries list that zip() hands to make_zip.py. The repeat count is
// passed on as a number, so a large file needs only a short text: "abcdefgh" with 20000 stands for
// 160000 bytes. Callers join several objects with commas themselves, and a name ending in a slash
// asks for a folder.
std::string entry(const std::string& name, const std::string& text, bool deflated = true,
                  int repeat = 1) {
    std::string escaped;
    // A JSON string can't hold a raw quote, backslash or line break, and a manifest is full of
    // quotes and line breaks. A quote followed by a newline goes in as two characters and comes
    // out as four. The newline branch skips the plain append below, or the raw break would follow
    // its own escape.
    for (char c : text) {
        if (c == '"' || c == '\\') escaped += '\\';
        if (c == '\n') {
            escaped += "\\n";
            continue;
        }
        escaped += c;
    }
    std::string quoted_name;
    // Only backslashes are escaped here, so a name must not hold quotes or control characters. The
    // name a\b.txt is written as a\\b.txt and reads back with its single backslash. Names with a
    // NUL byte are made through the "names" option of zip() instead.
    for (char c : name) {
        if (c == '\\') quoted_name += '\\';
        quoted_name += c;
    }
    return "{\"name\": \"" + quoted_name + "\", \"text\": \"" + escaped + "\", \"method\": \"" +
           (deflated ? "deflated" : "stored") + "\", \"repeat\": " + std::to_string(repeat) + "}";
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own mods root,
// its own work folder and a counter at zero. Archives are built in work_, apart from mods_, so
// that what a test finds under the root was put there by the installer or by the test itself.
class Install : public ::testing::Test {
  protected:
    // Writes the archive described by the JSON members (entries list and options) and returns it.
    fs::path zip(const std::string& entries, const std::string& options = "") {
        // The counter keeps archives of one test apart: a table test builds one per row, as
        // a1.zip, a2.zip and so on, and an earlier archive may still be needed.
        const std::string name = "a" + std::to_string(++count_);
        // The options text goes in right after the closing bracket of the list, so a non-empty one
        // has to begin with a comma, as in ", \"count\": 4097".
        const fs::path spec =
            work_.write(name + ".json", "{\"entries\": [" + entries + "]" + options + "}");
        const fs::path out = work_ / (name + ".zip");
        // The command runs through the shell; the single quotes keep a path with spaces in one
        // argument.
        const std::string cmd = std::string("'") + ZANDREL_PYTHON + "' '" + ZANDREL_SOURCE_DIR +
                                "/tests/mods/make_zip.py' '" + spec.string() + "' '" +
                                out.string() + "'";
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a path. A failed script is reported with its command, and the
        // test goes on with whatever file is there.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }

    // Installs with a new manager, checks what has to hold after each refusal (no package
    // registered, nothing left in staging) and returns the message, so that a table row needs to
    // compare only the text. The id and version pointers are null because a refusal has nothing to
    // report in them.
    std::string refusal(const fs::path& archive) {
        ModPackageManager m(mods_.root());
        std::string error;
        EXPECT_FALSE(m.install_archive(archive, nullptr, nullptr, &error));
        EXPECT_TRUE(m.packages.empty());
        expect_no_staging();
        return error;
    }

    // A missing staging folder passes too, since an archive can be refused before the installer
    // has created one.
    void expect_no_staging() {
        std::error_code ec;
        const fs::path staging = mods_.root() / ".staging";
        if (fs::exists(staging)) {
            // With an error code the call returns false when the folder can't be read, so that
            // case fails the check as well instead of throwing.
            EXPECT_TRUE(fs::is_empty(staging, ec)) << "a staging folder was left";
        }
    }

    // Binary mode keeps the bytes as they are. A file that can't be opened reads as an empty
    // string, so comparing with non-empty contents also proves that the file exists.
    std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    mods_test::ModsRoot mods_;
    zandrel_test::TempDir work_{"zandrel-zip"};
    int count_ = 0;
};

TEST_F(Install, StoredDeflatedAndDescriptorEntriesInstallIntoTheInstalledRoot) {
    for (bool descriptors : {false, true}) {
        SCOPED_TRACE(descriptors ? "data descriptors" : "sizes in local headers");
        // Each round has its own root, which hides the fixture's: the same id and version can be
        // installed only once in a root, so the second round would otherwise be refused.
        mods_test::ModsRoot mods;
        // The entries cover a stored file, a folder, a backslash that must be read as a separator
        // (a\b.txt lands in folder a as b.txt) and a deflated file of 8 * 20000 = 160000 bytes.
        const fs::path archive =
            zip(entry("manifest.toml", kManifest, false) + "," + entry("data/", "", false) + "," +
                    entry("a\\b.txt", "backslash", true) + "," +
                    entry("big.bin", "abcdefgh", true, 20000),
                descriptors ? ", \"descriptors\": true" : "");
        ModPackageManager m(mods.root());
        std::string id, version, error;
        ASSERT_TRUE(m.install_archive(archive, &id, &version, &error)) << error;
        EXPECT_EQ(id, "pkg.a");
        EXPECT_EQ(version, "1.0.0");
        const fs::path dir = mods.root() / "installed" / "pkg.a" / "1.0.0";
        EXPECT_EQ(m.packages.at("pkg.a").at("1.0.0").directory, dir);
        EXPECT_EQ(m.packages.at("pkg.a").at("1.0.0").origin, ModOriginInstalled);
        EXPECT_TRUE(fs::is_directory(dir / "data"));
        EXPECT_EQ(slurp(dir / "a" / "b.txt"), "backslash");
        std::string big;
        for (int i = 0; i < 20000; ++i) big += "abcdefgh";
        EXPECT_EQ(slurp(dir / "big.bin"), big);
        EXPECT_EQ(slurp(dir / "manifest.toml"), kManifest);
        // This overload throws when the folder is missing, so the check needs the staging folder
        // itself to remain, empty, after a successful install.
        EXPECT_TRUE(fs::is_empty(mods.root() / ".staging"));
        // The next scan finds it.
        ModPackageManager again(mods.root());
        // A second manager knows nothing of the install done by the first, so finding the package
        // proves that what is on disk is enough.
        ASSERT_TRUE(again.scan(&error)) << error;
        EXPECT_TRUE(again.packages.count("pkg.a"));
    }
}

TEST_F(Install, StructuralRefusals) {
    const std::string manifest = entry("manifest.toml", kManifest, false);
    // One row: a label for the trace, the two arguments of zip(), and the whole message expected
    // back.
    struct Case {
        const char* what;
        std::string entries, options, message;
    };
    // Most rows keep a good manifest and spoil one thing, so that no other check can answer first.
    // The count of 4097 is one above the accepted 4096. Two sizes of 134217728 add up to
    // 268435456, the largest total allowed, and one byte more is refused. The longest comment is
    // accepted on its own in ShortFilesAndLongComments; here a single trailing byte puts the end
    // record out of reach. Backslashes are already turned into slashes in the message, so \x is
    // reported as /x.
    const std::vector<Case> cases = {
        {"no entries", "", "", "archive root does not contain manifest.toml"},
        {"manifest in a folder", entry("pkg/manifest.toml", kManifest), "",
         "archive root does not contain manifest.toml"},
        {"manifest as a folder", entry("manifest.toml/", "", false), "",
         "archive root does not contain manifest.toml"},
        {"drive", manifest + "," + entry("d:/x", "x"), "", "unsafe ZIP path: d:/x"},
        {"absolute", manifest + "," + entry("/x", "x"), "", "unsafe ZIP path: /x"},
        {"backslash root", manifest + "," + entry("\\x", "x"), "", "unsafe ZIP path: /x"},
        {"parent", manifest + "," + entry("../x", "x"), "", "unsafe ZIP path: ../x"},
        {"trailing parent", manifest + "," + entry("a/..", "x"), "", "unsafe ZIP path: a/.."},
        {"entry count over the limit", manifest, ", \"count\": 4097",
         "ZIP central directory is invalid"},
        {"encrypted", manifest,
         ", \"central\": [{\"index\": 0, \"field\": \"flags\", \"value\": 1}]",
         "encrypted ZIP entries are not supported"},
        {"method", manifest,
         ", \"central\": [{\"index\": 0, \"field\": \"method\", \"value\": 12}]",
         "ZIP compression method is not supported"},
        {"stored size mismatch", manifest,
         ", \"central\": [{\"index\": 0, \"field\": \"usize\", \"value\": 3}]",
         "stored ZIP entry has inconsistent size"},
        {"checksum", manifest, ", \"central\": [{\"index\": 0, \"field\": \"crc\", \"value\": 7}]",
         "ZIP entry checksum failed: manifest.toml"},
        {"deflated one byte short", entry("manifest.toml", kManifest),
         ", \"central\": [{\"index\": 0, \"field\": \"usize\", \"value\": " +
             std::to_string(kManifest.size() + 1) + "}]",
         "cannot inflate ZIP entry: manifest.toml"},
        {"deflated one byte long", entry("manifest.toml", kManifest),
         ", \"central\": [{\"index\": 0, \"field\": \"usize\", \"value\": " +
             std::to_string(kManifest.size() - 1) + "}]",
         "cannot inflate ZIP entry: manifest.toml"},
        // Exactly the limit passes the total check (and then fails on the stored size); one more fails it.
        {"expanded size at the limit", manifest + "," + entry("x", "x", false),
         ", \"central\": [{\"index\": 0, \"field\": \"usize\", \"value\": 134217728}, {\"index\": "
         "1, \"field\": "
         "\"usize\", \"value\": 134217728}]",
         "stored ZIP entry has inconsistent size"},
        {"expanded size over the limit", manifest + "," + entry("x", "x", false),
         ", \"central\": [{\"index\": 0, \"field\": \"usize\", \"value\": 134217728}, {\"index\": "
         "1, \"field\": "
         "\"usize\", \"value\": 134217729}]",
         "expanded archive exceeds the size limit"},
        {"end record too far back", manifest, ", \"comment\": 65535, \"trailing\": 1",
         "ZIP end record is missing"},
        {"developer features only",
         entry("manifest.toml",
               mods_test::manifest_text(6, "pkg.a", "1.0.0", "channel = \"developer\"", "")),
         "",
         "this package contains only developer-channel features, which are not available in this "
         "build"},
    };
    // The rows share one mods root, which works only because a refused archive leaves nothing
    // behind that the next row could trip over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(zip(c.entries, c.options)), c.message);
    }
    EXPECT_FALSE(fs::exists(mods_.root() / "installed" / "pkg.a"));
}

// Names that would make one entry land on another's file, or outside the package folder, are
// refused before anything is written: the checked manifest is the one installed.
TEST_F(Install, NamesThatCollideOrEscapeAreRefused) {
    const std::string manifest = entry("manifest.toml", kManifest, false);
    // A different id and version, so that reading one manifest and installing the other would show
    // up as pkg.b.
    const std::string other = mods_test::manifest_text(1, "pkg.b", "2.0.0", "", "");
    struct Case {
        const char* what;
        std::string entries, options, message;
    };
    // Names are compared after cleaning and without regard to case, so d//x.bin meets d/x.bin,
    // while the message quotes both spellings. In a clash of file and folder the file is named
    // first, whichever entry came first in the archive. The NUL rows start from a placeholder name
    // of the same length (a_txt has five bytes, as has a, NUL, txt) and swap it through "names";
    // the message shows the byte as \0.
    const std::vector<Case> cases = {
        {"two manifests", manifest + "," + entry("manifest.toml", other), "",
         "ZIP entry name appears twice: manifest.toml and manifest.toml"},
        {"a manifest by a second spelling", manifest + "," + entry("./manifest.toml", other), "",
         "ZIP entry name appears twice: manifest.toml and ./manifest.toml"},
        {"two files", manifest + "," + entry("d/x.bin", "1") + "," + entry("d//x.bin", "2"), "",
         "ZIP entry name appears twice: d/x.bin and d//x.bin"},
        {"names differing in case",
         manifest + "," + entry("Data.bin", "1") + "," + entry("data.bin", "2"), "",
         "ZIP entry name appears twice: Data.bin and data.bin"},
        {"a folder twice", manifest + "," + entry("d/", "", false) + "," + entry("d/", "", false),
         "", "ZIP entry name appears twice: d/ and d/"},
        {"a file and a folder", manifest + "," + entry("a", "1") + "," + entry("a/b.bin", "2"), "",
         "ZIP entry is both a file and a folder: a and a/b.bin"},
        {"a file below a file", manifest + "," + entry("a/b/c.bin", "1") + "," + entry("a", "2"),
         "", "ZIP entry is both a file and a folder: a and a/b/c.bin"},
        {"NUL in a name", manifest + "," + entry("a_txt", "x"),
         ", \"names\": [{\"index\": 1, \"name\": \"a\\u0000txt\"}]",
         "ZIP entry name holds a NUL byte: a\\0txt"},
        {"NUL in the manifest's name", entry("manifest.toml_", kManifest),
         ", \"names\": [{\"index\": 0, \"name\": \"manifest.toml\\u0000\"}]",
         "ZIP entry name holds a NUL byte: manifest.toml\\0"},
        {"up out of a folder", manifest + "," + entry("a/../../zandrel-escaped.bin", "x"), "",
         "unsafe ZIP path: a/../../zandrel-escaped.bin"},
        {"up out through backslashes",
         manifest + "," + entry("a\\b\\..\\..\\..\\zandrel-escaped.bin", "x"), "",
         "unsafe ZIP path: a/b/../../../zandrel-escaped.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(zip(c.entries, c.options)), c.message);
    }
    // Stricter than a check for pkg.a alone: not even the parent folder of installed packages may
    // have been created by these refusals.
    EXPECT_FALSE(fs::exists(mods_.root() / "installed"));
    // A name of the test's own: the folder above the root is shared with other programs.
    EXPECT_FALSE(fs::exists(mods_.root().parent_path() / "zandrel-escaped.bin"));
    // A name that goes up and comes back down stays inside and installs.
    ModPackageManager m(mods_.root());
    std::string error;
    // a/../b.bin cleans to b.bin, which is inside the package folder. It shows that ".." is
    // refused for where it leads and not for being there.
    ASSERT_TRUE(m.install_archive(zip(manifest + "," + entry("a/../b.bin", "kept")), nullptr,
                                  nullptr, &error))
        << error;
    EXPECT_EQ(slurp(mods_.root() / "installed/pkg.a/1.0.0/b.bin"), "kept");
}

TEST_F(Install, ShortFilesAndLongComments) {
    // An end record takes at least 22 bytes. A file of 21 can't hold one and is turned away by its
    // size; 22 zero bytes are long enough to be searched but hold no signature.
    EXPECT_EQ(refusal(work_.write("short.zip", std::string(21, 'P'))), "not a ZIP archive");
    EXPECT_EQ(refusal(work_.write("zeros.zip", std::string(22, '\0'))),
              "ZIP end record is missing");
    ModPackageManager m(mods_.root());
    std::string error;
    // 65535 is the largest value of the 16-bit comment length, so the end record starts 22 + 65535
    // = 65557 bytes before the end of the file and the backward search must reach that far.
    EXPECT_TRUE(m.install_archive(zip(entry("manifest.toml", kManifest), ", \"comment\": 65535"),
                                  nullptr, nullptr, &error))
        << error;
}

TEST_F(Install, EntryCountLimitIsInclusive) {
    std::string entries = entry("manifest.toml", kManifest, false);
    // With the manifest this makes 1 + 4095 = 4096 entries, the limit itself; 4097 is refused in
    // StructuralRefusals. The folders are numbered from zero, so d4094 is the last one, and
    // finding it below shows that the list was read to its end.
    for (int i = 0; i < 4095; ++i) entries += "," + entry("d" + std::to_string(i) + "/", "", false);
    ModPackageManager m(mods_.root());
    std::string error;
    EXPECT_TRUE(m.install_archive(zip(entries), nullptr, nullptr, &error)) << error;
    EXPECT_TRUE(fs::is_directory(mods_.root() / "installed/pkg.a/1.0.0/d4094"));
}

TEST_F(Install, SecondInstallIsRefusedAndLeftoverStagingIsCleared) {
    const fs::path archive = zip(entry("manifest.toml", kManifest));
    ModPackageManager m(mods_.root());
    std::string error;
    ASSERT_TRUE(m.install_archive(archive, nullptr, nullptr, &error)) << error;
    // The same manager and the same archive: the version folder made by the first install has to
    // be respected and not overwritten.
    EXPECT_FALSE(m.install_archive(archive, nullptr, nullptr, &error));
    EXPECT_EQ(error, "package version is already installed");
    expect_no_staging();

    // What installs killed midway leave: a folder of a run that has ended (with a partial file)
    // and one of an older build, named after the archive's CRC-32, a few minutes old.
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    // Another package id, since pkg.a is installed by now and a second copy would be refused for
    // that reason.
    const fs::path other =
        zip(entry("manifest.toml", mods_test::manifest_text(1, "pkg.b", "1.0.0", "", "")));
    std::ifstream in(other, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const fs::path staging = mods_.root() / ".staging";
    const fs::path killed = staging / ("install-" + std::to_string(gone) + "-0123456789abcdef");
    // The old folder name carries the CRC-32 of the very archive installed below, as a decimal
    // number, so the whole file has to be read first.
    const fs::path legacy =
        staging /
        ("install-" + std::to_string(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                           static_cast<uInt>(bytes.size()))));
    fs::create_directories(killed / "sub");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the installer looks at the folder.
    std::ofstream(killed / "sub/part.bin") << std::string(4096, 'x');
    fs::create_directories(legacy);
    // Set after the folder is made, and nothing is written into it later: adding a file would
    // bring its time back to now.
    fs::last_write_time(legacy, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    // Not the installer's to remove: a live run's folder, and anything of another naming.
    const fs::path live = staging / ("install-" + std::to_string(getpid()) + "-fedcba9876543210");
    fs::create_directories(live);
    fs::create_directories(staging / "notes");

    ::testing::internal::CaptureStdout();
    // The result is kept and checked only after the capture has ended, so that a failure message
    // is not swallowed with the captured output.
    const bool installed = m.install_archive(other, nullptr, nullptr, &error);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(installed) << error;
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(staging / "notes"));
    // Two counts the killed run and the old-style folder; the live run's folder and "notes" must
    // not be in the sum.
    EXPECT_NE(out.find("mods: removed 2 staging folder(s) left in " + staging.string() +
                       " by an interrupted install"),
              std::string::npos)
        << out;
}

TEST_F(Install, UnwritableTargetFailsTheInstallAndRemovesStaging) {
    const fs::path archive = mods_.root() / "a.zip";
    fs::copy_file(zip(entry("manifest.toml", kManifest)), archive);
    fs::permissions(archive,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Both folders exist beforehand, so the install has no need to create them and the first thing
    // that can fail is its own folder inside .staging.
    fs::create_directories(mods_.root() / ".staging");
    fs::create_directories(mods_.root() / "installed");
    // The staging folder itself cannot be created, so nothing is extracted and nothing is left.
    const int rc = mods_test::with_unwritable_folder(mods_.root(), mods_.root() / ".staging", [&] {
        ModPackageManager m(mods_.root());
        std::string error;
        if (m.install_archive(archive, nullptr, nullptr, &error)) return 1;
        return error.rfind("cannot create staging directory: ", 0) == 0 ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(fs::exists(mods_.root() / "installed" / "pkg.a"));
}

TEST_F(Install, FailedWriteOfAnEntryFailsTheInstallAndRemovesStaging) {
    // A file-size limit below the entry makes its write fail with EFBIG, as a full disc would
    // with ENOSPC; the message names the entry and the cause.
    const fs::path archive =
        zip(entry("manifest.toml", kManifest) + "," + entry("big.bin", "0123456789", true, 1000));
    // The limit holds for a whole process and the hard limit can't be raised again without
    // privilege, so it is set in a child and the test program keeps its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process. Ignored, it lets the write return EFBIG, which
        // the installer can then report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(97);
        ModPackageManager m(mods_.root());
        std::string error;
        // _exit runs no destructors or exit handlers, so the child's copy of the fixture can't
        // clean up folders that the parent still checks. Codes 97, 1 and 2 tell a failed setup, an
        // unexpected success and a wrong message apart.
        if (m.install_archive(archive, nullptr, nullptr, &error)) _exit(1);
        _exit(error == "cannot extract archive entry: big.bin: File too large" ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so this has to hold before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_no_staging();
    EXPECT_FALSE(fs::exists(mods_.root() / "installed" / "pkg.a"));
}

// Raw DEFLATE of the bytes by zlib.
std::vector<uint8_t> zlib_deflate(const std::vector<uint8_t>& in, int level, int strategy) {
    z_stream s{};
    // Negative window bits ask for raw DEFLATE, with no zlib header or checksum around it, and 15
    // gives the full 32 KiB window.
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // Room for the worst case lets a single call with Z_FINISH end the stream; the buffer is cut
    // to the bytes really written afterwards.
    std::vector<uint8_t> out(deflateBound(&s, static_cast<uLong>(in.size())) + 16);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

TEST(Inflate, RoundTripsZlibAtEveryLevelAndStrategy) {
    // A fixed seed gives the same data on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<uint8_t> data;
    // Text-like runs, long repeats (overlapping copies) and noise.
    const std::string words[] = {"sector ", "overlay ", "manifest ", "plug-in ", "\n"};
    while (data.size() < 150000) {
        // Of ten picks, six add a word, two add one byte repeated 1 to 300 times and two add 64
        // random bytes. A repeated byte is packed as a copy at distance 1, which reads bytes it
        // has only just written.
        const uint32_t pick = rng() % 10;
        if (pick < 6) {
            const std::string& w = words[rng() % 5];
            data.insert(data.end(), w.begin(), w.end());
        } else if (pick < 8) {
            data.insert(data.end(), 1 + rng() % 300, static_cast<uint8_t>(rng()));
        } else {
            for (int i = 0; i < 64; ++i) data.push_back(static_cast<uint8_t>(rng()));
        }
    }
    // Together the settings reach each block type: level 0 stores, Z_FIXED uses the fixed codes,
    // and the rest can build dynamic ones. A stored block holds at most 65535 bytes, so 150000 or
    // more need several in a row.
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        for (int level : {0, 1, 6, 9}) {
            SCOPED_TRACE("level " + std::to_string(level) + " strategy " +
                         std::to_string(strategy));
            const std::vector<uint8_t> packed = zlib_deflate(data, level, strategy);
            std::vector<uint8_t> out;
            ASSERT_TRUE(inflate_deflate(packed.data(), packed.size(), data.size(), out));
            EXPECT_EQ(out, data);
            // The declared size is exact in both directions, and a cut stream fails.
            EXPECT_FALSE(inflate_deflate(packed.data(), packed.size(), data.size() - 1, out));
            EXPECT_FALSE(inflate_deflate(packed.data(), packed.size(), data.size() + 1, out));
            EXPECT_FALSE(inflate_deflate(packed.data(), packed.size() / 2, data.size(), out));
        }
    }
    std::vector<uint8_t> out;
    // Empty input still packs to a final block with an end marker, so the stream has bytes while
    // the expected output has none.
    const std::vector<uint8_t> empty = zlib_deflate({}, 6, Z_DEFAULT_STRATEGY);
    EXPECT_TRUE(inflate_deflate(empty.data(), empty.size(), 0, out));
}

// Bits written least significant first, as DEFLATE packs them.
struct BitWriter {
    std::vector<uint8_t> bytes;
    // 8 means that the last byte is full, which also makes the first bit open a new byte instead
    // of touching back() of an empty vector.
    int used = 8;
    void put(unsigned value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            // put(1, 1) and then put(2, 2) write the bits 1, 0, 1 from the lowest up, giving the
            // byte 0x05.
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1u) << used++);
        }
    }
    // A Huffman code goes most significant bit first.
    void code(unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i) put((value >> i) & 1u, 1);
    }
};

// A dynamic block header: literal/length lengths for 257 symbols and the given distance
// lengths, sent with a code-length code where symbols 0..15 all have length 5 (over 16 of the 19
// slots, with the code lengths written in the standard order).
BitWriter dynamic_block(const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist) {
    BitWriter w;
    w.put(1, 1);  // final
    w.put(2, 2);  // dynamic
    // The header stores both counts less their minimum: 257 literal lengths are sent as 0 and one
    // distance length is sent as 0, so the vectors must hold at least 257 and 1.
    w.put(static_cast<unsigned>(lit.size() - 257), 5);
    w.put(static_cast<unsigned>(dist.size() - 1), 5);
    w.put(19 - 4, 4);
    // Symbol 15 comes last in this order, so all 19 lengths have to be sent for it to get one.
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // 16 codes of 4 bits use up 16/16 of the code space. Symbols 16 to 18 are the run symbols;
    // with length 0 they have no code, so each length below is sent on its own.
    for (int sym : order) w.put(sym < 16 ? 4 : 0, 3);  // 16 symbols of length 4: a complete code
    for (uint8_t len : lit) w.code(len, 4);            // canonical: symbol s has code s
    for (uint8_t len : dist) w.code(len, 4);
    return w;
}

TEST(Inflate, DynamicCodesIncompleteAcceptedEmptyDistancesRefused) {
    // Literal 'A' (65) and end of block (256) with length 1 each would be complete; give only 'A'
    // length 2 and 256 length 1: incomplete, still decodable.
    std::vector<uint8_t> lit(257, 0);
    // 1/4 + 1/2 uses only three quarters of the code space. Shorter codes are numbered first: 256
    // gets 0, then 'A' gets (0 + 1) * 2 = 2, binary 10.
    lit[65] = 2;
    lit[256] = 1;
    BitWriter ok = dynamic_block(lit, {1});
    ok.code(2, 2);  // 'A' is code 10
    ok.code(0, 1);  // end of block is code 0
    std::vector<uint8_t> out;
    ASSERT_TRUE(inflate_deflate(ok.bytes.data(), ok.bytes.size(), 1, out));
    EXPECT_EQ(out, std::vector<uint8_t>{'A'});

    // The same data with a single distance length of 0, so no distance code exists. The block is
    // refused although it makes no copy.
    BitWriter none = dynamic_block(lit, {0});
    none.code(2, 2);
    none.code(0, 1);
    EXPECT_FALSE(inflate_deflate(none.bytes.data(), none.bytes.size(), 1, out));
}

TEST(Inflate, MalformedStreamsFail) {
    std::vector<uint8_t> out;
    const uint8_t type3[] = {0x07};                                  // final, block type 3
    const uint8_t bad_nlen[] = {0x01, 0x01, 0x00, 0x00, 0x00, 'x'};  // stored, NLEN not ~LEN
    // LEN 1 is 01 00 and its complement is FE FF. This differs from bad_nlen in those two bytes
    // only, so the refusal above is due to them.
    const uint8_t stored[] = {0x01, 0x01, 0x00, 0xFE, 0xFF, 'x'};
    EXPECT_FALSE(inflate_deflate(type3, sizeof type3, 0, out));
    EXPECT_FALSE(inflate_deflate(bad_nlen, sizeof bad_nlen, 1, out));
    ASSERT_TRUE(inflate_deflate(stored, sizeof stored, 1, out));
    EXPECT_EQ(out, std::vector<uint8_t>{'x'});
    // A fixed block whose first copy reaches before the start of the output.
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    // In the fixed code, symbols 256 to 279 have 7 bits counted up from zero, so 256 is 0000000
    // and 257 is 0000001.
    w.code(0b0000001, 7);  // length symbol 257: length 3
    w.code(0, 5);          // distance 1 with nothing produced yet
    EXPECT_FALSE(inflate_deflate(w.bytes.data(), w.bytes.size(), 3, out));
}

}  // namespace
