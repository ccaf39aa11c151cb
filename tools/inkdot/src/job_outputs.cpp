/*
 * Writes a page's files whole or not at all, and keeps the marker that lets the next job into a
 * folder remove what this job wrote. StagedFiles gives each final path a temporary name in the
 * same folder, renames them all on commit(), and its destructor removes any temporaries if
 * commit() never succeeded. JobRecord::add, under its mutex, first clears the earlier job listed
 * in the marker, along with the temporaries of dead processes, on the first page only. It then
 * lists the page's files with their size and modification time and rewrites the marker through
 * writeFileWhole, which stages and commits in the same way. A page is added while its files still
 * carry temporary names, just before they are committed.
 */
#include "job_outputs.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "failure.h"

namespace inkdot::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTemporaryPrefix = ".inkdot-part-";
constexpr const char* kMarkerHeading =
    "# inkdot print: the files and folders the last job wrote into this folder; the next job "
    "removes them";

// The process id in the name lets removeDeadTemporaries tell a live job's temporaries from a dead
// one's, and the final name comes last so its extension stays. For example, "out/a.tif" staged by
// process 4120 becomes "out/.inkdot-part-4120-a.tif". Staying in the same folder keeps commit()'s
// rename within one file system.
fs::path temporaryName(const fs::path& final) {
    return final.parent_path() /
           (kTemporaryPrefix + std::to_string(::getpid()) + "-" + final.filename().string());
}

// A path in the marker: one a line, with its backslashes and line breaks
// escaped (a folder's name comes from an input file's).
std::string escape(const std::string& path) {
    std::string out;
    // The backslash is doubled as well, so a name holding a backslash followed by "n" comes back
    // from unescape as those two characters, not as a line break.
    for (char c : path) out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
}
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\\' && i + 1 < text.size())
            out += text[++i] == 'n' ? '\n' : text[i];
        else
            out += text[i];
    return out;
}

// A listed path is used only when it stays inside the folder: relative,
// with no "..".
bool inside(const fs::path& rel) {
    // An empty path, an absolute one, or one with a root name (a drive-relative path where paths
    // have drive names) would not stay under dir_.
    if (rel.empty() || rel.is_absolute() || rel.has_root_name()) return false;
    for (const fs::path& part : rel)
        if (part == "..") return false;
    return true;
}

// Removes the temporaries in `folder` of a job that can no longer clean up
// after itself: one killed outright (its process is gone).
void removeDeadTemporaries(const fs::path& folder) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        if (!isTemporaryName(e.path()) || !e.is_regular_file(ec)) continue;
        const std::string name = e.path().filename().string();
        // The pid is the run of digits right after the prefix, and strtol stops at the "-" that
        // follows it. A name with no digits there gives 0 and is skipped.
        const long pid = std::strtol(name.c_str() + std::strlen(kTemporaryPrefix), nullptr, 10);
        // Signal 0 sends nothing and only tests whether the process exists. Only ESRCH counts as
        // gone, so a live process this one may not signal (EPERM) keeps its temporaries.
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) fs::remove(e.path(), ec);
    }
}

int64_t modified(const fs::path& path, std::error_code& ec) {
    // This is the raw count in the file clock's own units. It is only ever compared with other
    // values from this function, in add and clearEarlierJob.
    return int64_t(fs::last_write_time(path, ec).time_since_epoch().count());
}

}  // namespace

StagedFiles::~StagedFiles() {
    if (committed_) return;
    std::error_code ec;
    for (const auto& [temporary, final] : files_) fs::remove(temporary, ec);
}

fs::path StagedFiles::stage(const fs::path& final) {
    files_.emplace_back(temporaryName(final), final);
    return files_.back().first;
}

void StagedFiles::commit() {
    std::error_code ec;
    for (size_t i = 0; i < files_.size(); ++i) {
        fs::rename(files_[i].first, files_[i].second, ec);
        if (ec) {
            // The reason is kept before the clean-up removals below reuse and overwrite ec.
            const std::string why = ec.message();
            for (size_t k = 0; k < i; ++k) fs::remove(files_[k].second, ec);
            throw Failure(kExitOutput,
                          "cannot put " + files_[i].second.string() + " in place: " + why);
        }
    }
    // This is reached only when every rename succeeded. After a throw, the destructor removes the
    // temporaries from index i onwards, which were never renamed.
    committed_ = true;
}

bool isTemporaryName(const fs::path& path) {
    return path.filename().string().starts_with(kTemporaryPrefix);
}

std::string replaceName(std::string message, const fs::path& from, const fs::path& to) {
    const std::string a = from.string(), b = to.string();
    // An empty `from` would match at every position, so the message is returned unchanged.
    if (a.empty()) return message;
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again: "t" to "tt" turns "at" into "att".
    for (size_t at = message.find(a); at != std::string::npos; at = message.find(a, at + b.size()))
        message.replace(at, a.size(), b);
    return message;
}

void JobRecord::clearEarlierJob() {
    // Dead temporaries are swept from dir_ and from every folder this job writes into, even when
    // there is no marker.
    removeDeadTemporaries(dir_);
    for (const fs::path& f : folders_) removeDeadTemporaries(f);
    std::ifstream in(dir_ / kJobMarker);
    // Without a marker (a new folder, or one whose last job finished no page), nothing besides
    // dead temporaries is removed.
    if (!in) return;
    std::error_code ec;
    // Paths that cannot be compared, for example because one does not exist, count as not being an
    // input.
    const auto isInput = [&](const fs::path& p) {
        return std::any_of(inputs_.begin(), inputs_.end(), [&](const fs::path& input) {
            std::error_code e;
            return fs::equivalent(p, input, e);
        });
    };
    std::vector<fs::path> folders;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        uintmax_t size = 0;
        int64_t time = 0;
        // A line reads "file SIZE TIME PATH" or "folder PATH". The heading line starts with "#",
        // so it is dropped below as an unknown kind.
        if (kind == "file") fields >> size >> time;
        if (kind != "file" && kind != "folder") continue;
        // Only the one separating space is dropped, so a path that begins with spaces keeps them.
        fields.get();  // the space before the path
        std::string rest;
        std::getline(fields, rest);
        const fs::path rel = unescape(rest);
        // fail() is set when a file line's size or time did not parse, or when nothing follows the
        // kind.
        if (fields.fail() || !inside(rel)) continue;
        const fs::path path = dir_ / rel;
        if (kind == "folder") {
            folders.push_back(path);
            continue;
        }
        // Only the file the job wrote: a regular file (not what a link
        // points to) of the size and time it had, and not an input of this job.
        if (!fs::is_regular_file(fs::symlink_status(path, ec)) || fs::file_size(path, ec) != size ||
            modified(path, ec) != time || isInput(path))
            continue;
        // remove() returns false without an error when the file is already gone; only a real error
        // stops the job.
        if (!fs::remove(path, ec) && ec)
            throw Failure(kExitOutput, "cannot remove " + path.string() +
                                           " (of the job before in this folder): " + ec.message());
    }
    // The folders the job made, the deepest first, where nothing else is
    // left in them.
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        // A folder's path string is always longer than its parent's, so children come first: "a/b"
        // is tried before "a".
        return a.string().size() > b.string().size();
    });
    const auto ours = [&](const fs::path& folder) {
        return std::any_of(folders_.begin(), folders_.end(), [&](const fs::path& f) {
            // A listed folder is kept when it is, or contains, a folder this job writes into. For
            // folder DIR/x and f = DIR/x/page-2 the relative path is "page-2"; for equal paths it
            // is ".", which is not empty either.
            const fs::path rel = f.lexically_relative(folder);
            return !rel.empty() && *rel.begin() != "..";
        });
    };
    for (const fs::path& f : folders)
        if (fs::is_directory(fs::symlink_status(f, ec)) && !ours(f)) fs::remove(f, ec);
    // The marker goes last; add writes the new one right after this returns.
    fs::remove(dir_ / kJobMarker, ec);
}

void JobRecord::add(const StagedFiles& files) {
    std::lock_guard hold(mutex_);
    // If clearing throws, cleared_ stays false and the next page's add tries again.
    if (!cleared_) clearEarlierJob();
    cleared_ = true;
    std::set<std::string> folders;
    std::error_code ec;
    for (const auto& [temporary, final] : files.files()) {
        // A final path that leads outside dir_ is not listed, so the next job never removes it.
        const fs::path rel = final.lexically_relative(dir_);
        if (!inside(rel)) continue;
        // Size and time are read from the temporary, since the final name does not exist yet; a
        // rename keeps both, so they match what the next job will find.
        const uintmax_t size = fs::file_size(temporary, ec);
        const int64_t time = modified(temporary, ec);
        if (ec)
            throw Failure(kExitOutput, "cannot read back " + final.string() + ": " + ec.message());
        lines_.push_back("file " + std::to_string(size) + " " + std::to_string(time) + " " +
                         escape(rel.string()));
        // Every ancestor inside dir_ is recorded: "name/page-2/a.tif" adds "name/page-2" and
        // "name".
        for (fs::path up = rel.parent_path(); !up.empty(); up = up.parent_path())
            folders.insert(up.string());
    }
    for (const std::string& f : folders) {
        const std::string line = "folder " + escape(f);
        // lines_ holds every page added so far in this job, so a folder shared by several pages is
        // listed once.
        if (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) lines_.push_back(line);
    }
    std::string text = std::string(kMarkerHeading) + "\n";
    for (const std::string& l : lines_) text += l + "\n";
    // The marker is rewritten whole for each page, so it always lists every page added so far.
    // Because it is staged, a crash leaves either the old marker or the new one.
    writeFileWhole(dir_ / kJobMarker, text);
}

void writeFileWhole(const fs::path& path, const std::string& text) {
    StagedFiles staged;
    const fs::path temporary = staged.stage(path);
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        throw Failure(kExitOutput, "cannot write " + path.string() + ": " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // errno is saved straight after fwrite because fclose may change it; fclose's errno is
    // reported only when the write itself succeeded.
    const int error = errno;
    if (std::fclose(f) != 0 || !written)
        throw Failure(kExitOutput, "cannot write " + path.string() + ": " +
                                       std::strerror(written ? errno : error));
    staged.commit();
}

}  // namespace inkdot::cli
