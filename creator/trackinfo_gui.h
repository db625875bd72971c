// The "Add track info" dialog.
#pragma once

class QDialog;

namespace tovrin {

// Opens the dialog (GUI thread), or raises the one already open. The entries are
// named trackentry, artistentry, albumentry, tracknumentry and yearentry.
QDialog* addtrackinfo();

}  // namespace tovrin
