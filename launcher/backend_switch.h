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
// The layout decides which rows switch: a row whose source is missing from the backend's folder,
// or whose runtime folder does not exist, keeps its file, at every start alike. Every other row
// is first copied beside its runtime file under its staged name, each recorded before it is
// made. Only once all of them are staged, and recorded with their destinations, are they renamed
// over the runtime files in row order. A copy that fails (a full disk), a staged name that is
// taken, or a record that can't be written removes what this call staged: the runtime stays
// wholly as it was. A rename that fails (a runtime file held open) leaves the rows after it
// staged and recorded, and a later start finishes them before anything else. Either way the
// result is not complete and the request is to be tried again. The backend folders are only read.
SwitchResult SwitchRenderingBackend(FileSystem& files, TemporaryFiles& temporaries,
                                    const char* graphicsRequest, RunLog& log);

// Run by the start's recovery: renames the staged rows that an earlier start recorded with their
// destinations over their runtime files, in row order, and removes those recorded for removal. A
// row whose rename still fails stays staged and recorded, and so does every row after it.
void FinishStagedRows(FileSystem& files, TemporaryFiles& temporaries, RunLog& log);
