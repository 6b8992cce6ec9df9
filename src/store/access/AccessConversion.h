// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/transfer/NoteTransfer.h"
#include "store/StoreError.h"

#include <QString>

// The folder of the notebook may not be written: the conversion cannot put
// its new file there.
class FolderNotWritableError : public StoreError {
public:
    using StoreError::StoreError;
};

struct ConversionSummary {
    int rows = 0;
    QString keptAccessFile; // where the Access file now lies
    bool cancelled = false;
};

// The name the Access file at `path` would be kept under: "<name>.access",
// or "<name>.access.2" and on while those are taken.
QString accessKeepName(const QString &path);

// Turns the Access notebook at `path` into this program's notebook at the
// same path, keeping every row and column as stored. The rows are written
// to a new SQLite file beside it under a temporary name and checked (row
// count, and every value of every row against what was read); only then is
// the Access file renamed to "<name>.access" (numbered when that exists,
// never overwritten) and the new file to `path`. The Access file is only
// ever read. On failure or when stopped, the temporary file is removed and
// nothing else changes.
//
// Throws FolderNotWritableError when the folder cannot be written, and
// StoreError for everything else.
ConversionSummary convertAccessNotebook(const QString &path, const TransferProgress &progress = {});

// Brings the `delphi` table of the Access file `source` into the open
// notebook `table`: a new folder named after the file, under `parentKey`
// (0 for the top level), takes the rows with the tree's shape. A row keeps
// its key when no row of the notebook ever had it (above the table's
// largest key and its AUTOINCREMENT counter) and gets a new one otherwise,
// so nothing that remembers a deleted row's key can mistake it. One
// transaction: when stopped or on failure nothing is
// stored. On success the rows are appended to `table`.
ImportSummary importAccessNotes(NoteTable &table, qint64 parentKey, const QString &source,
                                const TransferProgress &progress = {});
