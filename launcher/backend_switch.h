// Puts the game runtime's OpenGL or DirectX build of its five 3D files in force, all of them or
// none, so that no passing obstacle leaves the runtime mixed.
#pragma once

#include "file_system.h"
#include "run_log.h"
#include "runtime_files.h"
#include "temporary_files.h"

struct SwitchResult {
    // Every row that the layout allows holds the requested backend's file; otherwise a later
    // start carries the switch out.
    bool complete;
    // How many rows the layout allows to switch.
    std::size_t rows;
};

// Puts the OpenGL build of the runtime files in force when graphicsRequest is exactly "opengl",
// the DirectX build otherwise, telling log what became of each row.
//
// The layout decides which rows switch: a row whose source is missing from the backend's folder, or
// whose runtime folder does not exist, keeps its file, at every start alike; while that can't be
// told for a row (the check itself fails), no row switches. Every other row is first copied beside
// its runtime file under its staged name, each recorded before it is made. Only once all of them
// are staged does every old runtime file move aside, in row order, to a reserved name recorded (in
// one write, beforehand) to be put back; when one can't leave its place (a runtime file held open
// by a lingering game) those moved so far go back at once. Once every old file is aside, the record
// says that the staged rows go in place, and they are renamed into their places. A copy that fails
// (a full disk), a taken name, an old file that can't leave its place or a record that can't be
// written removes what this call staged: the runtime stays wholly as it was, and the result is not
// complete, so the request is tried again by a later start. Whatever stops the run, a later start's
// FinishStagedRows completes the switch or puts the runtime back as it was. The backend folders are
// only read.
SwitchResult SwitchRenderingBackend(FileSystem& files, TemporaryFiles& temporaries,
                                    const char* graphicsRequest, RunLog& log);

// Run by the start's recovery, from the record: puts back the old files of a switch that had not
// yet moved every one aside, renames the staged rows of one that had into their places, removes
// the staged rows recorded for removal, and removes the old files whose rows are in place. A row
// whose rename fails stays staged and recorded, its old file with it; an old file whose place is
// taken by a file the launcher did not put there stays aside and recorded.
void FinishStagedRows(FileSystem& files, TemporaryFiles& temporaries, RunLog& log);
