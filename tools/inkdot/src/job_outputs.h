// A print job's files on disk: whole or not at all, and one job a folder.
//
// Every file a page writes goes first to a temporary name beside its final
// one (".inkdot-part-PID-NAME": hidden, and with the extension the image
// writers go by), and a page's files are renamed to their final names
// together once every one of them is written and closed without error. A
// page that fails or is stopped removes its temporaries, so nothing of it
// stands under a final name.
//
// A folder holds one job: the job lists what it wrote in the marker file
// ".inkdot-job" in its output folder (rewritten whole as each page is
// done), and the next job into that folder removes those files, and the
// folders they leave empty, as its first page is done and before that
// page's files take their final names. So a job that finishes no page
// leaves the folder as it found it. A file the job did not write (not
// listed, or changed since: another size or time) stays, and so do the
// next job's inputs. The temporaries of a job killed outright (SIGKILL, a
// crash: its process gone) go at the same time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"

namespace inkdot::cli {

// Whether a file's name is that of a temporary (see StagedFiles).
bool isTemporaryName(const std::filesystem::path& path);

// `message` with every `from` in it replaced by `to`.
std::string replaceName(std::string message, const std::filesystem::path& from,
                        const std::filesystem::path& to);

// The marker's name in an output folder.
constexpr const char* kJobMarker = ".inkdot-job";

// The files of one page, written under temporary names until commit().
class StagedFiles {
public:
    StagedFiles() = default;
    // Removes the temporaries not committed.
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // The temporary name to write `final` under.
    std::filesystem::path stage(const std::filesystem::path& final);
    // Renames every temporary to its final name. Throws Failure(kExitOutput)
    // when one cannot be renamed, having removed the ones it had renamed.
    void commit();
    // The files as (temporary, final) names.
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& files() const {
        return files_;
    }
    // Writes `final` by `write(temporary)`; a Failure it throws is told of
    // the final name, the file the user knows.
    template <typename Write>
    void write(const std::filesystem::path& final, Write&& write) {
        const std::filesystem::path temporary = stage(final);
        try {
            write(temporary);
        } catch (const Failure& f) {
            throw Failure(f.status(), replaceName(f.what(), temporary, final));
        }
    }

private:
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> files_;
    bool committed_ = false;
};

// What a job wrote into its output folder, kept in the folder's marker.
class JobRecord {
public:
    // The record of a job into `dir` reading `inputs` and writing into
    // `folders` (which the job before's are never removed from under, while
    // other pages of this job may be about to write there).
    JobRecord(std::filesystem::path dir, std::vector<std::filesystem::path> inputs,
              std::vector<std::filesystem::path> folders)
        : dir_(std::move(dir)), inputs_(std::move(inputs)), folders_(std::move(folders)) {}

    // Adds a page's files (still under their temporary names, about to be
    // committed) and their folders to the marker, which is written anew,
    // whole; the first time, the job before is cleared away first. Safe from
    // several threads. Throws Failure(kExitOutput).
    void add(const StagedFiles& files);

private:
    // Removes what the job before wrote into the folder, as its marker
    // lists it, and the marker; never one of the inputs. Throws
    // Failure(kExitOutput) when a file it should remove cannot be.
    void clearEarlierJob();

    std::filesystem::path dir_;
    std::vector<std::filesystem::path> inputs_, folders_;
    std::mutex mutex_;
    bool cleared_ = false;
    std::vector<std::string> lines_;
};

// Writes `text` to `path` whole: to a temporary name, flushed and closed,
// then renamed. Throws Failure(kExitOutput).
void writeFileWhole(const std::filesystem::path& path, const std::string& text);

}  // namespace inkdot::cli
