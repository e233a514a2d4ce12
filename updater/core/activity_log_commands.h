// The operator's commands on the activity log that hand its text to someone else: copy the
// selected lines to the clipboard and save every line to a text file.
#pragma once

#include <QString>

class QWidget;

namespace q8 {

class ActivityLog;
class OperatorPrompts;

// Puts the selected lines on the clipboard; a failure is logged.
void CopyActivityLog(ActivityLog& log, OperatorPrompts& prompts);

// Asks for a file name (starting in logPath), asks before replacing a file, writes every line
// in the system's encoding and remembers the file's folder in logPath; a failure is logged.
// caption: the program's file description, the caption of the overwrite question.
void SaveActivityLog(ActivityLog& log, OperatorPrompts& prompts, QWidget* parent,
                     const QString& caption, QString& logPath);

}  // namespace q8
