// The window.external bridge: its script, and its questions and answers.
//
// A question is the secret followed by
//   "L" name                      look a member up
//   "I" id ":" argument...        call member `id` with the script's arguments
// an argument being "u" (undefined), "n" (null), "t", "f", "o" (an object),
// "d" number ";" or "s" length ":" text (length in UTF-16 units).
// An answer is "E" (a script error), "K" id (the member exists), or a value
// coded as an argument but a string, which is "s" followed by its text.
#include "platform/backend/gtk/ScriptBridge.h"

#include <glib.h>

#include <cmath>
#include <cstdlib>

#include "platform/api/text.h"

namespace platform::backend::gtk {
namespace {

// The page-side half of the bridge. Built-ins are copied into locals as the script runs, so the
// page's later changes to window.prompt or Proxy do not reach it. ask turns any reply that is not
// a non-empty string into "E". The proxy looks a name up once and caches its id. Symbol keys read
// as undefined, and unknown names throw on get. Writes, definitions and deletes are refused. The
// try block keeps a frame where window.external cannot be defined from stopping with an error.
const char kScript[] = R"JS((function () {
    var P = window.prompt, N = SECRET, TE = TypeError, X = Proxy, D = Object.defineProperty;
    function ask(m) {
        var r = P(N + m);
        return typeof r === "string" && r.length > 0 ? r : "E";
    }
    function enc(v) {
        switch (typeof v) {
        case "string": return "s" + v.length + ":" + v;
        case "number": return "d" + v + ";";
        case "boolean": return v ? "t" : "f";
        case "undefined": return "u";
        default: return v === null ? "n" : "o";
        }
    }
    function dec(r) {
        switch (r[0]) {
        case "s": return r.slice(1);
        case "d": return +r.slice(1);
        case "t": return true;
        case "f": return false;
        case "n": return null;
        case "E": throw new TE("Object doesn't support this action");
        default: return undefined;
        }
    }
    // A member's identifier never changes: a name found is asked for once.
    var ids = Object.create(null);
    function lookup(k) {
        if (!(k in ids)) {
            var r = ask("L" + k);
            if (r[0] !== "K") {
                return null;
            }
            ids[k] = r.slice(1);
        }
        return ids[k];
    }
    function member(id) {
        return function () {
            var m = "I" + id + ":", n = arguments.length;
            for (var i = 0; i < n; i++) {
                m += enc(arguments[i]);
            }
            return dec(ask(m));
        };
    }
    var ext = new X({}, {
        get: function (t, k) {
            if (typeof k !== "string") {
                return undefined;
            }
            var id = lookup(k);
            if (id === null) {
                throw new TE("Object doesn't support property or method '" + k + "'");
            }
            return member(id);
        },
        has: function (t, k) {
            return typeof k === "string" && lookup(k) !== null;
        },
        set: function () { return false; },
        defineProperty: function () { return false; },
        deleteProperty: function () { return false; }
    });
    try {
        D(window, "external", {value: ext, enumerable: true, configurable: false, writable: false});
    } catch (e) {
    }
})();
)JS";

// Writes `s` as a JavaScript string literal, with a backslash before each quote and backslash, so
// the secret can stand in the script's source.
std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Reads a whole number up to `stop`; false when there is none.
bool ReadNumber(const std::u16string& s, size_t& pos, char16_t stop, long long* out) {
    // Reads from `pos`, with one optional leading minus; on success `pos` ends just past `stop`.
    // Example: in u"I12:s3:abc", starting at 1 with ':', it yields 12 and leaves pos at 4.
    size_t start = pos;
    bool negative = pos < s.size() && s[pos] == u'-';
    if (negative) {
        ++pos;
    }
    long long v = 0;
    while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
        v = v * 10 + (s[pos] - u'0');
        // Values above 2^40 are refused as they are read, so the running value cannot overflow
        // long long.
        if (v > (1LL << 40)) {
            return false;
        }
        ++pos;
    }
    // No digits (an empty text or a lone "-"), the end of the text, or another character before
    // `stop` each fail.
    if (pos == start + (negative ? 1 : 0) || pos >= s.size() || s[pos] != stop) {
        return false;
    }
    ++pos;
    *out = negative ? -v : v;
    return true;
}

}  // namespace

std::string ExternalBridgeScript(const std::string& secret) {
    std::string script = kScript;
    // The placeholder is the script's one "SECRET", the value of N; it becomes the quoted secret.
    auto at = script.find("SECRET");
    script.replace(at, 6, Quoted(secret));
    return script;
}

std::optional<ExternalCall> ParseExternalCall(const std::string& secret,
                                              const std::string& promptText) {
    // A question must start with the secret and carry at least one character after it; the bare
    // secret, or any text not starting with it, is the page's own prompt, and an empty secret
    // accepts nothing.
    if (secret.empty() || promptText.compare(0, secret.size(), secret) != 0 ||
        promptText.size() <= secret.size()) {
        return std::nullopt;
    }
    // Lengths count UTF-16 units, as the script's do.
    std::u16string body = platform::FromUtf8(std::string_view(promptText).substr(secret.size()));
    if (body.empty()) {
        return std::nullopt;
    }
    ExternalCall call;
    // A lookup's name is everything after "L", unchecked; the program decides whether it exists.
    if (body[0] == u'L') {
        call.kind = ExternalCall::Kind::Lookup;
        call.name = body.substr(1);
        return call;
    }
    if (body[0] != u'I') {
        return std::nullopt;
    }
    call.kind = ExternalCall::Kind::Invoke;
    size_t pos = 1;
    long long id = 0;
    if (!ReadNumber(body, pos, u':', &id)) {
        return std::nullopt;
    }
    call.id = static_cast<LONG>(id);
    // Arguments follow one another with no separator, and the loop ends exactly at the end of the
    // text; one bad argument rejects the whole call.
    while (pos < body.size()) {
        ScriptValue v;
        char16_t kind = body[pos++];
        switch (kind) {
            case u'u':
                break;
            case u'n':
                v.kind = ScriptValue::Kind::Null;
                break;
            case u't':
            case u'f':
                v.kind = ScriptValue::Kind::Boolean;
                v.boolean = kind == u't';
                break;
            case u'o':
                v.kind = ScriptValue::Kind::Object;
                break;
            case u'd': {
                // A number is the script's own text for it up to ';', read by g_ascii_strtod so
                // '.' is the decimal point whatever the locale; text it cannot read gives 0.
                size_t end = body.find(u';', pos);
                if (end == std::u16string::npos) {
                    return std::nullopt;
                }
                std::string text = platform::ToUtf8(body.substr(pos, end - pos));
                v.kind = ScriptValue::Kind::Number;
                v.number = g_ascii_strtod(text.c_str(), nullptr);
                pos = end + 1;
                break;
            }
            case u's': {
                long long length = 0;
                // The length must fit in what remains, so "s5:abc" is rejected instead of read
                // past its end, while "s3:abc" gives "abc".
                if (!ReadNumber(body, pos, u':', &length) || length < 0 ||
                    static_cast<size_t>(length) > body.size() - pos) {
                    return std::nullopt;
                }
                v.kind = ScriptValue::Kind::String;
                v.string = body.substr(pos, static_cast<size_t>(length));
                pos += static_cast<size_t>(length);
                break;
            }
            default:
                return std::nullopt;
        }
        call.args.push_back(std::move(v));
    }
    return call;
}

std::string EncodeExternalAnswer(const ExternalCall& call, const ExternalAnswer& answer) {
    // A failure is "E" for either kind of question: a lookup then finds no member, and a call
    // throws in the script.
    if (!answer.ok) {
        return "E";
    }
    if (call.kind == ExternalCall::Kind::Lookup) {
        return "K" + std::to_string(answer.id);
    }
    const ScriptValue& v = answer.value;
    switch (v.kind) {
        case ScriptValue::Kind::String:
            // The reply is the whole string, so no length is sent; an empty string is still "s",
            // never the empty reply the script reads as an error.
            return "s" + platform::ToUtf8(v.string);
        case ScriptValue::Kind::Number: {
            // NaN and the infinities are spelled as JavaScript's unary plus reads them; other
            // values use g_ascii_dtostr, whose text reads back to the same double in any locale.
            if (std::isnan(v.number)) {
                return "dNaN";
            }
            if (std::isinf(v.number)) {
                return v.number > 0 ? "dInfinity" : "d-Infinity";
            }
            char buf[G_ASCII_DTOSTR_BUF_SIZE];
            return std::string("d") + g_ascii_dtostr(buf, sizeof buf, v.number);
        }
        case ScriptValue::Kind::Boolean:
            return v.boolean ? "t" : "f";
        case ScriptValue::Kind::Null:
            return "n";
        // Any other kind, objects included, reads as undefined in the script.
        default:
            return "u";
    }
}

}  // namespace platform::backend::gtk
