// The one output check: every spelling of a file the run reads is refused, through links, hard links and
// names not there yet; what may be written passes.
#include "transport/output_check.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "transport/save_files.h"

namespace {

// A run in `root`: the data set d (mask.npy and TR.npy; no TG, TB), the matrix file one/T.npy named
// directly (no mask beside it), the scan folder s with its dark frame, and the pattern p.npy.
struct Reads {
  explicit Reads(const TempDir& root) {
    for (const char* folder : {"d", "one", "s", "other"}) ::mkdir(root.at(folder).c_str(), 0700);
    for (const char* file : {"d/mask.npy", "d/TR.npy", "one/T.npy", "s/img_0.png", "s/img_1.exr",
                             "s/dark.png", "p.npy", "other/old.npy"})
      root.file(file, "x");
    addDataSetFiles(&read, root.at("d"), formats::MatrixFileOptions());
    addDataSetFiles(&read, root.at("one/T.npy"), formats::MatrixFileOptions());
    formats::MatrixFileOptions scan;
    scan.scan = true;
    scan.black = root.at("s/dark.png");
    addDataSetFiles(&read, root.at("s"), scan);
    read.add(root.at("p.npy"), "the pattern being read");
  }
  FilesRead read;
};

TEST(CheckOutputPath, RefusesEveryFileTheRunReadsAndWhatCannotBeReplaced) {
  TempDir root;
  const Reads run(root);
  ASSERT_EQ(::symlink("d/TR.npy", root.at("link.npy").c_str()), 0);
  ASSERT_EQ(::symlink("link.npy", root.at("chain.npy").c_str()), 0);
  ASSERT_EQ(::symlink("one/mask.npy", root.at("dangling.npy").c_str()), 0);  // the mask not there yet
  ASSERT_EQ(::symlink("d", root.at("dlink").c_str()), 0);
  ASSERT_EQ(::symlink("loop.npy", root.at("loop.npy").c_str()), 0);
  ASSERT_EQ(::link(root.at("d/TR.npy").c_str(), root.at("hard.npy").c_str()), 0);
  ASSERT_EQ(::mkfifo(root.at("pipe.npy").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(root.at("p-pipe.npy").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("other/old.npy", root.at("to-old.npy").c_str()), 0);
  // A socket: neither a file to replace nor one to write into.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, root.at("socket.npy").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::string r = root.path() + "/";
  const struct {
    std::string out;
    std::string error;  // "" for an output that may be written
  } cases[] = {
      {r + "d/TR.npy", r + "d/TR.npy: --out names the data set's file " + r + "d/TR.npy; give another name"},
      {r + "d/mask.npy",
       r + "d/mask.npy: --out names the data set's file " + r + "d/mask.npy; give another name"},
      // Names the data set would read were they there: a file made there would change the data.
      {r + "d/TG.npy", r + "d/TG.npy: --out names the data set's file " + r + "d/TG.npy; give another name"},
      {r + "d/TB.txt", r + "d/TB.txt: --out names the data set's file " + r + "d/TB.txt; give another name"},
      {r + "d/T.h5", r + "d/T.h5: --out names the data set's file " + r + "d/T.h5; give another name"},
      {r + "one/T.npy",
       r + "one/T.npy: --out names the data set's file " + r + "one/T.npy; give another name"},
      {r + "one/mask.npy",
       r + "one/mask.npy: --out names the data set's file " + r + "one/mask.npy; give another name"},
      // Other spellings of the same file: a folder's link, "." and "..", a link, a chain of links, a link to
      // a name not there yet, a hard link.
      {r + "dlink/TR.npy",
       r + "dlink/TR.npy: --out names the data set's file " + r + "d/TR.npy; give another name"},
      {r + "d/./TR.npy",
       r + "d/./TR.npy: --out names the data set's file " + r + "d/TR.npy; give another name"},
      {r + "other/../d/TG.npy",
       r + "other/../d/TG.npy: --out names the data set's file " + r + "d/TG.npy; give another name"},
      {r + "link.npy", r + "link.npy: --out names the data set's file " + r + "d/TR.npy; give another name"},
      {r + "chain.npy",
       r + "chain.npy: --out names the data set's file " + r + "d/TR.npy; give another name"},
      {r + "dangling.npy",
       r + "dangling.npy: --out names the data set's file " + r + "one/mask.npy; give another name"},
      {r + "hard.npy", r + "hard.npy: --out names the data set's file " + r + "d/TR.npy; give another name"},
      // The scan's images of either kind and its dark frame, and the pattern.
      {r + "s/img_0.png",
       r + "s/img_0.png: --out names the scan image " + r + "s/img_0.png; give another name"},
      {r + "s/img_1.exr",
       r + "s/img_1.exr: --out names the scan image " + r + "s/img_1.exr; give another name"},
      {r + "s/dark.png", r + "s/dark.png: --out names the dark frame " + r + "s/dark.png; give another name"},
      {r + "s/mask.npy",
       r + "s/mask.npy: --out names the data set's file " + r + "s/mask.npy; give another name"},
      {r + "p.npy", r + "p.npy: --out names the pattern being read; give another name"},
      // What cannot be replaced, and where no new file can be made.
      {r + "d", r + "d: cannot save: Is a directory"},
      {r + "socket.npy", r + "socket.npy: cannot save: not a regular file, a FIFO or a device"},
      {r + "loop.npy", r + "loop.npy: cannot save: Too many levels of symbolic links"},
      {r + "none/out.npy", r + "none/out.npy: cannot save: No such file or directory"},
      // What may be written: a new name, a regular file of no data set, through a link to one, a FIFO and a
      // device (written where they are), a new name beside the data set's files.
      {r + "new.npy", ""},
      {r + "other/old.npy", ""},
      {r + "to-old.npy", ""},
      {r + "pipe.npy", ""},
      {"/dev/null", ""},
      {r + "d/out.npy", ""},
      {r + "one/T-solved.npy", ""},
      {r + "s/notes.txt", ""},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(checkOutputPath(c.out, run.read, &error), c.error.empty()) << c.out << ": " << error;
    EXPECT_EQ(error, c.error) << c.out;
  }
  // A FIFO that is itself read is no output either.
  FilesRead with_pipe = run.read;
  with_pipe.add(root.at("p-pipe.npy"), "the pattern being read");
  std::string error;
  EXPECT_FALSE(checkOutputPath(root.at("p-pipe.npy"), with_pipe, &error));
  EXPECT_EQ(error, root.at("p-pipe.npy") + ": --out names the pattern being read; give another name");
  // The writer's own words lead the reason.
  EXPECT_FALSE(checkOutputPath(root.at("d/TR.npy"), run.read, &error, "the save"));
  EXPECT_EQ(error, root.at("d/TR.npy") + ": the save names the data set's file " + root.at("d/TR.npy") +
                       "; give another name");
  ::close(sock);
}

TEST(FilesRead, PresentKeepsOnlyTheFilesThere) {
  TempDir root;
  const Reads run(root);
  std::vector<std::string> there;
  for (const FilesRead::File& file : run.read.present().files) there.push_back(file.path);
  const std::vector<std::string> expected = {
      root.at("d/mask.npy"),  root.at("d/TR.npy"),   root.at("one/T.npy"), root.at("s/img_0.png"),
      root.at("s/img_1.exr"), root.at("s/dark.png"), root.at("p.npy")};
  EXPECT_EQ(there, expected);
}

// A save replaces no name, so only a name the run would read can stop it: refused in one line, no file
// of the save left.
TEST(SaveNumbered, ANameTheRunReadsIsRefused) {
  TempDir dir;
  FilesRead read;
  read.add(dir.at("ltview-0001-a.npy"), "the data set's file " + dir.at("ltview-0001-a.npy"));
  const StreamWriter write = [](FILE* file, std::string*) { return std::fputs("new", file) >= 0; };
  std::vector<std::string> paths;
  std::string error;
  EXPECT_FALSE(saveNumbered(dir.path(), "ltview",
                            {{"-b.npy", streamFileWriter(write)}, {"-a.npy", streamFileWriter(write)}},
                            &paths, &error, read));
  EXPECT_EQ(error, dir.at("ltview-0001-a.npy") + ": the save names the data set's file " +
                       dir.at("ltview-0001-a.npy") + "; give another name");
  EXPECT_FALSE(fileExists(dir.at("ltview-0001-b.npy")));
  EXPECT_FALSE(fileExists(dir.at("ltview-0001-a.npy")));
}

}  // namespace
