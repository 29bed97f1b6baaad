#pragma once

#include <string>
#include <string_view>

#include "cli/board.h"
#include "core/device_catalogue.h"
#include "line/chip_run.h"

// The steps the chip and file commands share: loading and saving with the command line's
// rules, the size and signature checks, what a stop or a refused byte left, serial numbers and
// a dry run's plan.
namespace vantorelle::cli {

// A command name as a message shows it: control characters escaped.
std::string Escape(std::string_view command);

// A file loaded as binary whose first characters look like records was probably meant as such.
void WarnIfRecordsLoadedAsBinary(Board& b, const std::string& file, const std::string& path);

// Loads an input argument ("-" is standard input) with -i or the extension's loader; false,
// explained, when it failed or found no data record.
bool Load(Board& b, const std::string& path, bool refuseEmpty = true);

// The Save As entry of an output argument: -f, or the name's extension.
int SaveEntry(const Board& b, const std::string& path);

// An EEP file holds a chip's EEPROM region; these chips have none, so it would hold nothing
// but its end record. Refused before the chip is read.
bool EepWouldHoldData(Board& b, const std::string& path);

// Saves the buffer under an output argument exactly as named; the exit status.
int Save(Board& b, const std::string& path);

// An image reaching past the chip: refused for program and verify unless -s is given.
bool ImageFits(Board& b, const std::string& path, bool warnOnly);

// What a stop left of the chip, from the least to the most done.
using line::StopCauseName;
using line::StopLeft;
StopLeft WhatTheStopLeft(const Board& b);
// The same as the log's cause: "stopped-nothing-written", "stopped-after-erase", ...

// What a stop left, with what to do now.
void ExplainStop(Board& b);

// A stop between two steps ends the command there.
bool Interrupted(Board& b);

// Refuses an image with nothing for the chip before the board is touched: an empty one, or
// with -s one whose data lie wholly past the chip.
bool ImageHasData(Board& b, const std::string& path);

// The two signature codes the last Electronic ID exchange read.
core::SignatureCodes ReadCodes(const Board& b);

// As messages show them: "0x1E 0x21".
std::string CodesText(core::SignatureCodes codes);

// Reads the signature with the Electronic ID exchange and compares its codes with those of the
// chosen chip. Nothing is written on a mismatch or when no chip answers.
bool SignatureMatches(Board& b);
// The same for a signature already read: false, said why, when the chip is refused.
bool SocketAccepted(Board& b, const line::SocketCheck& check);

// The chip's number written into its image: its checksum is then that of the image written.
void SayNumber(Board& b, std::uint64_t number);
// The chip gets no number: said why, and the run stops.
bool NumberRefused(Board& b, const core::Failure& failure);

// With --serial: gives the chip its number (a dry run only looks at the one it would get) and
// writes it into the image, whose checksum then is that of the image actually written.
bool PutSerialNumber(Board& b);

// A dry run's plan: what the real run would do to the chip in the socket.
int PrintPlan(Board& b, const std::string& what);

// Why a programming run stopped at a byte: the verify found other data that programming could
// not clear (the chip was not blank), or the board refused the byte (a locked or damaged chip).
void ExplainRefusedByte(Board& b);

// The plan of program: erase, program, verify, lock and serial number as the options ask.
std::string ProgramPlan(Board& b);

}  // namespace vantorelle::cli
