#pragma once
// The answerer tests install in place of the dialogs: it answers from a script, keeps every
// request it saw, and answers a request it was not told about with Cancel (or No, or an empty
// path) while counting it, so that a test fails instead of hanging.
#include "zephor/platform/gui/prompt.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace testsupport {

using zephor::gui::BoxRequest;
using zephor::gui::FileRequest;
using zephor::gui::PromptService;

class ScriptedPrompts : public PromptService {
public:
    // The next message box gets this answer; expectTitle, when given, must match its title.
    ScriptedPrompts& answer(int reply, QString expectTitle = {});
    // The next file or folder dialog gets this path (empty: cancelled).
    ScriptedPrompts& choose(QString path, QString expectTitle = {});

    // The next modal dialog is shown and handed to this action, which works its controls (and
    // usually ends it); a dialog the action leaves open is rejected.
    ScriptedPrompts& onDialog(std::function<void(QDialog&)> action, QString expectObjectName = {});

    int messageBox(const BoxRequest& request) override;
    int runDialog(QDialog& dialog) override;
    QString fileDialog(const FileRequest& request) override;

    const std::vector<BoxRequest>& boxes() const { return boxes_; }
    const std::vector<FileRequest>& files() const { return files_; }
    // Object names of the dialogs run, in order.
    const QStringList& dialogs() const { return dialogNames_; }
    // Requests that found no scripted answer or whose title did not match.
    int unexpected() const { return unexpected_; }
    // Scripted answers no request used.
    int unused() const { return static_cast<int>(replies_.size() + paths_.size() + actions_.size()); }
    void clear();

private:
    struct Reply {
        int answer;
        QString title;
    };
    struct Path {
        QString path;
        QString title;
    };
    struct Action {
        std::function<void(QDialog&)> action;
        QString objectName;
    };
    std::deque<Action> actions_;
    QStringList dialogNames_;
    std::deque<Reply> replies_;
    std::deque<Path> paths_;
    std::vector<BoxRequest> boxes_;
    std::vector<FileRequest> files_;
    int unexpected_ = 0;
};

}  // namespace testsupport
