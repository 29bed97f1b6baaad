#pragma once

#include <optional>

#include "cli/options.h"
#include "cli/streams.h"

namespace vantorelle::cli {

// job new IMAGE [JOB] | job show JOB | job sign --key KEY JOB | job keygen NAME: writing,
// showing and signing job files, and making a key pair to sign them with.
int RunJobCommand(const Options& o);

// run JOB: checks the job (its fields, its signature against the trusted key, its image's
// SHA-256 and size) and takes what it fixes into the options, as a program command. The image
// is read once, into imageCopy, which the run programs every chip from. An exit status when the
// job is refused; nothing has touched a board or a log then.
std::optional<int> TakeJob(Options& o, StandardInputCopy& imageCopy);

// db series add JOB: the job's serial rule (and series name) into the options; the job's own
// file and fields are checked, its signature is not (the line's owner reads the job). An exit
// status when the job cannot be read or has no serial rule.
std::optional<int> ReadJobRule(Options& o);

}  // namespace vantorelle::cli
