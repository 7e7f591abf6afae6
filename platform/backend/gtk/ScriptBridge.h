#pragma once
// window.external in a page of the web view: a script of ours, put into every
// frame before the page's own scripts, makes it an object that asks the
// program about each member it is used with. A question is a synchronous
// prompt() marked with a secret of this process, answered by the view's
// script-dialog handler; the page never sees a dialog. The page cannot use
// the channel for anything but window.external's own calls: a question is
// a member lookup or a member call, nothing else.
#include <optional>
#include <string>

#include "platform/backend/Backend.h"

namespace platform::backend::gtk {

// The script that defines window.external, for `secret`.
std::string ExternalBridgeScript(const std::string& secret);

// A prompt's text as a question of ours; nullopt when it is not one (the
// page's own prompt, or a malformed question).
std::optional<ExternalCall> ParseExternalCall(const std::string& secret,
                                              const std::string& promptText);

// The prompt's answer the bridge turns back into a script value or an error.
std::string EncodeExternalAnswer(const ExternalCall& call, const ExternalAnswer& answer);

}  // namespace platform::backend::gtk
