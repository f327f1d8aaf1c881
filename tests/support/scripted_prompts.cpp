/*
 * Answers prompts from three independent queues, for message boxes, file dialogs and modal
 * dialogs, each used in the order it was filled. A request is recorded first and then takes the
 * front entry of its queue. An empty queue or a title or object name that differs adds to
 * unexpected_ and gives the refusing answer.
 */
#include "tests/support/scripted_prompts.h"

namespace testsupport {

using namespace zephor::gui;

ScriptedPrompts& ScriptedPrompts::answer(int reply, QString expectTitle) {
    replies_.push_back({reply, std::move(expectTitle)});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::choose(QString path, QString expectTitle) {
    paths_.push_back({std::move(path), std::move(expectTitle)});
    return *this;
}

int ScriptedPrompts::messageBox(const BoxRequest& request) {
    boxes_.push_back(request);
    // A Yes/No box is refused with No, other button sets with Cancel.
    const int fallback = request.buttons == BoxButtons::YesNo ? BOXREPLY_NO : BOXREPLY_CANCEL;
    if (replies_.empty()) {
        ++unexpected_;
        return fallback;
    }
    const Reply r = replies_.front();
    // Removed before the title is checked, so a mismatched entry is used up and the next request
    // meets the one after it.
    replies_.pop_front();
    if (!r.title.isEmpty() && r.title != request.title) {
        ++unexpected_;
        return fallback;
    }
    return r.answer;
}

QString ScriptedPrompts::fileDialog(const FileRequest& request) {
    files_.push_back(request);
    if (paths_.empty()) {
        ++unexpected_;
        return {};
    }
    const Path p = paths_.front();
    paths_.pop_front();
    if (!p.title.isEmpty() && p.title != request.title) {
        ++unexpected_;
        return {};
    }
    return p.path;
}

ScriptedPrompts& ScriptedPrompts::onDialog(std::function<void(QDialog&)> action, QString expectObjectName) {
    actions_.push_back({std::move(action), std::move(expectObjectName)});
    return *this;
}

int ScriptedPrompts::runDialog(QDialog& dialog) {
    dialogNames_ << dialog.objectName();
    if (actions_.empty()) {
        ++unexpected_;
        return QDialog::Rejected;
    }
    const Action a = actions_.front();
    actions_.pop_front();
    if (!a.objectName.isEmpty() && a.objectName != dialog.objectName()) {
        ++unexpected_;
        return QDialog::Rejected;
    }
    // Shown without a local event loop: the action clicks and types, the dialog ends itself.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    if (a.action) a.action(dialog);
    // A dialog the action has already closed keeps its own result; one still visible ends as
    // rejected.
    if (dialog.isVisible()) dialog.reject();
    return dialog.result();
}

void ScriptedPrompts::clear() {
    actions_.clear();
    dialogNames_.clear();
    replies_.clear();
    paths_.clear();
    boxes_.clear();
    files_.clear();
    unexpected_ = 0;
}

}  // namespace testsupport
