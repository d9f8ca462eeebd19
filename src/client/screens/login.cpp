// Getting in: the choice between resuming and the login form, the form itself, the dial task and
// the connecting screen.
#include <cmath>
#include <string_view>

#include "client/shell/game.h"
#include "client/shell/log.h"
#include "client/screens/menu_colors.h"
#include "client/session/net.h"
#include "client/draw/primitives.h"
#include "engine/raster.h"

namespace vantrel::client {

using engine::Key;

namespace {

// Takes the player from the title into a session, either by resuming with a stored token or
// through the login and registration form. Both ways meet in startConnect, which records the
// intent and dials on a separate thread; updateConnecting polls that thread's channel, adopts the
// session, sends the request that fits the intent and then waits for enterGame or authErr. mu
// guards auth and net and is released before calls that lock it again or join threads. The dial
// thread works on captured copies and hands back its result through the channel.
constexpr size_t kUserMaxBytes = 20;
// Both limits are compared with the UTF-8 byte length, not with the number of characters: ten
// two-byte characters fill the 20 bytes of a username.
constexpr size_t kPassMaxBytes = 40;

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  // For " ab " b is 1 and the last non-space index is 2, giving substr(1, 2) = "ab". Text made of
  // whitespace alone yields an empty view, which submitAuth treats as a missing username. The view
  // points into s, so s must outlive it.
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

void appendUTF8(std::string& s, char32_t c) {
  // The size of the code point picks one to four bytes; the lead byte carries the top bits and
  // every following byte six more. U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are
  // 0x29.
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Removes the last character (not byte): the trailing continuation bytes and their lead.
void popCharacter(std::string& s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  // What is left at the end is the lead byte or a plain ASCII byte. For 61 C3 A9 the loop drops A9
  // and this drops C3, leaving 61.
  if (!s.empty()) s.pop_back();
}

size_t characterCount(std::string_view s) {
  size_t n = 0;
  // Continuation bytes are skipped, so 61 C3 A9 counts as two characters.
  for (const char ch : s) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

}  // namespace

int authButtonHover(int x, int y) {
  for (int i = 0; i < 2; ++i) {
    // The two boxes span x 428 to 628 and 652 to 852, edges included, and the strip between them
    // hits neither. They repeat the rectangles that drawAuth paints and must move with them.
    if (x >= 428 + 224 * i && x <= 628 + 224 * i && y >= 360 && y <= 404) return i;
  }
  return -1;
}

void Game::scriptLogin(ScriptedLogin l) {
  MutexLock lock(mu);
  auth.debugSubmit = std::move(l);
}

void Game::carryOutScriptedLogin(ScriptedLogin l) {
  // A start still waiting goes first. Scripts send it before the login, but both may wait for
  // the same update, or the login may arrive while the update that carries out the start runs:
  // either way the form is opened before it is filled, never after (opening it clears the
  // password), and no start is left waiting to begin play again when the title next shows.
  if ((screen == screenTitle || screen == screenOptions) && debug.debugStart.exchange(false)) beginPlay();
  {
    MutexLock lock(mu);
    auth.authUser = std::move(l.user);
    auth.authPass = std::move(l.pass);
  }
  submitAuth(l.registerAccount);
  if (screen == screenConnecting) return;
  std::string err;
  {
    MutexLock lock(mu);
    err = auth.authErr;
  }
  Logf("scripted login not submitted: {}", err);
}

void Game::beginPlay() {
  std::string token;
  {
    MutexLock lock(mu);
    // Copied out so the lock is free before startConnect, which takes mu itself.
    token = auth.authToken;
  }
  if (!token.empty()) {
    startConnect(kAuthResume, "", "", std::move(token));
  } else {
    openAuthScreen();
  }
}

void Game::openAuthScreen() {
  screen = screenAuth;
  login.authField = 0;
  login.authBtn = 0;
  // The password is wiped on every entry to the form while a username already present is kept; the
  // answer says whether the saved one is needed.
  const bool needUser = [&] {
    MutexLock lock(mu);
    auth.authPass.clear();
    return auth.authUser.empty();
  }();
  if (!needUser) return;
  const std::string saved = loadAuth(env).Username;
  MutexLock lock(mu);
  // loadAuth ran without the lock, so the field is tested again and a name that arrived in between
  // is not overwritten.
  if (auth.authUser.empty()) auth.authUser = saved;
}

void Game::submitAuth(bool registerAccount) {
  std::string user, pass;
  {
    MutexLock lock(mu);
    // Surrounding whitespace is cut from the username, but the password goes out exactly as typed.
    user = std::string(trimSpace(auth.authUser));
    pass = auth.authPass;
    if (user.empty() || pass.empty()) {
      // With both fields empty the username is asked for first. The screen does not change, so
      // drawAuth shows the message on the form.
      auth.authErr = user.empty() ? "enter a username" : "enter a password";
      return;
    }
  }
  startConnect(registerAccount ? kAuthRegister : kAuthLogin, std::move(user), std::move(pass), "");
}

void Game::startConnect(int kind, std::string username, std::string password, std::string token) {
  closeNet();  // a new attempt replaces any session still open
  screen = screenConnecting;
  {
    MutexLock lock(mu);
    // Leftovers of an earlier attempt must go before updateConnecting runs, or it would enter the
    // game or fall back to the form at once.
    auth.authErr.clear();
    auth.enterGame = false;
  }
  login.pendingAuth = authIntent{kind, std::move(username), std::move(password), std::move(token)};
  // A new channel per attempt: the result of an abandoned dial lands in its own old channel and
  // cannot be taken for the answer to this one.
  auto ch = std::make_shared<ConnectChannel>();
  login.connectCh = ch;
  // Passing false joins finished threads only, so a dial still in progress does not hold up the
  // new attempt.
  reapDialTasks(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Everything is captured by value, including the address and the dial function, so the thread
  // does not touch Game.
  std::thread task([ch, done, dial = dial_, a = addr] {
    connectResult r;
    auto n = dial(a);
    if (n) {
      r.net = std::move(n.value());
    } else {
      r.err = n.error();
    }
    ch->TryPut(std::move(r));  // one result per channel: never full
    // Set last, so once it reads true the join in reapDialTasks has nothing but the thread's exit
    // to wait for.
    done->store(true);
  });
  // The thread has to be kept until it is joined, because destroying a joinable std::thread ends
  // the program.
  dialTasks_.push_back(DialTask{std::move(task), std::move(done)});
}

void Game::reapDialTasks(bool all) {
  for (auto it = dialTasks_.begin(); it != dialTasks_.end();) {
    // With all set this waits for dials that are still running as well, however long they take.
    if (all || it->done->load()) {
      if (it->thread.joinable()) it->thread.join();
      it = dialTasks_.erase(it);
    } else {
      ++it;
    }
  }
}

void Game::closeNet() {
  std::shared_ptr<Net> n;
  {
    MutexLock lock(mu);
    // Taking the pointer out under the lock means one caller gets to close the session; a further
    // call finds null and returns.
    n = std::move(net);
    net.reset();
  }
  if (!n) return;
  n->Close();
  stopSession();  // joins the readers: mu is not held here
}

Status Game::updateAuth(const engine::Input& in) {
  {
    // Text and the keys that edit it or move between the fields, in the order they came:
    // a quick "ann", Tab, "h" puts the h in the password.
    MutexLock lock(mu);
    for (const engine::Stroke& s : in.strokes) {
      std::string& field = login.authField == 0 ? auth.authUser : auth.authPass;
      if (s.key == Key::Unknown) {
        const size_t limit = login.authField == 0 ? kUserMaxBytes : kPassMaxBytes;
        if (s.ch >= 32 && field.size() < limit) appendUTF8(field, s.ch);
      } else if (s.key == Key::Backspace) {
        popCharacter(field);
      } else if (s.key == Key::Tab || s.key == Key::ArrowDown || s.key == Key::ArrowUp) {
        login.authField ^= 1;
      }
    }
    // A held Backspace repeats (its first deletion was its stroke).
    if (in.HeldUpdates(Key::Backspace) > 1 && keyRepeat(in, Key::Backspace)) {
      popCharacter(login.authField == 0 ? auth.authUser : auth.authPass);
    }
  }
  if (in.IsPressed(Key::ArrowLeft)) login.authBtn = 0;
  if (in.IsPressed(Key::ArrowRight)) login.authBtn = 1;
  if (in.leftPressed) {
    const int x = in.cursorX, y = in.cursorY;
    if (x >= 430 && x <= 850 && y >= 200 && y <= 244) login.authField = 0;
    else if (x >= 430 && x <= 850 && y >= 278 && y <= 322) login.authField = 1;
    const int b = authButtonHover(x, y);
    if (b >= 0) {
      login.authBtn = b;
      submitAuth(b == 1);
      return std::nullopt;
    }
  }
  if (in.IsPressed(Key::Enter) || in.IsPressed(Key::NumpadEnter)) {
    submitAuth(login.authBtn == 1);
  } else if (in.IsPressed(Key::Escape)) {
    screen = screenTitle;
  }
  return std::nullopt;
}

void Game::drawAuthField(engine::Image& dst, int k, std::string_view label, std::string_view value,
                         bool masked) {
  // Field 0 sits at y 200 and field 1 at 278, the values the click test in updateAuth relies on.
  const float y = 200.0f + 78.0f * static_cast<float>(k);
  const bool focused = k == login.authField;
  const PointList box = chamferPts(430, y, 420, 44, 6);
  fillPoly(dst, box, kFieldFill);
  strokePoly(dst, box, 2, focused ? kAmber : kIdleEdge);
  drawMenuText(dst, label, kGreyText, false, 434, y - 20, 13);
  std::string shown;
  if (masked) {
    const size_t n = characterCount(value);
    // A bullet takes three bytes in UTF-8; the extra byte leaves room for the cursor.
    shown.reserve(n * 3 + 1);
    for (size_t i = 0; i < n; ++i) shown += "•";
  } else {
    shown = value;
  }
  // The underscore shows while cursorBlink is in 0 to 0.5, is hidden from 0.5 to 1, and so on.
  if (focused && static_cast<int64_t>(2 * menu.cursorBlink) % 2 == 0) shown += "_";
  drawMenuText(dst, shown, kTypedText, false, 442, y + 11, 18);
}

void Game::drawAuth(engine::Image& dst) {
  std::string user, pass, err;
  {
    // The strings are copied so that no drawing happens under the lock.
    MutexLock lock(mu);
    user = auth.authUser;
    pass = auth.authPass;
    err = auth.authErr;
  }
  menuBackground(dst);
  const PointList panel = chamferPts(380, 100, 520, 360, 14);
  fillPoly(dst, panel, kPanelFill);
  strokePoly(dst, panel, 2, kPanelEdge);
  engine::FillRect(dst, 404, 112, 472, 2, {255, 204, 102, 112}, false);
  drawMenuText(dst, "PHASE LINK ACCESS", kAmber, true, 640, 128, 28);
  drawMenuText(dst, "log in or create an operator to sync your progress to the relay", kGreyText, true,
               640, 164, 13);
  drawAuthField(dst, 0, "USERNAME", user, false);
  drawAuthField(dst, 1, "PASSWORD", pass, true);
  constexpr const char* labels[2] = {"LOGIN", "CREATE ACCOUNT"};
  for (int i = 0; i < 2; ++i) {
    const float x = 428.0f + 224.0f * static_cast<float>(i);
    const PointList btn = chamferPts(x, 360, 200, 44, 8);
    const bool sel = i == login.authBtn;
    if (sel) {
      fillPoly(dst, btn, {42, 34, 20, 216});
      strokePoly(dst, btn, 2, kAmber);
    } else {
      strokePoly(dst, btn, 1, kIdleEdge);
    }
    drawMenuText(dst, labels[i], sel ? kAmber : kGreyText, true, x + 100, 372, 18);
  }
  if (!err.empty()) drawMenuText(dst, err, kErrorText, true, 640, 430, 14);
  drawMenuText(dst, "tab switch field  //  ←/→ pick action  //  enter submit  //  esc back", kDimText, true,
               640, 438, 12);
}

Status Game::updateConnecting(const engine::Input& in) {
  bool haveNet;
  {
    MutexLock lock(mu);
    haveNet = net != nullptr;
  }
  if (!haveNet && login.connectCh) {
    if (std::optional<connectResult> r = login.connectCh->TryTake()) {
      login.connectCh.reset();
      if (r->err || !r->net) {
        MutexLock lock(mu);
        auth.authErr = "cannot reach server: " + (r->err ? r->err->message : std::string("no session"));
        screen = screenAuth;
        return std::nullopt;
      }
      std::shared_ptr<Net> n = std::move(r->net);
      wireNet(n);
      {
        MutexLock lock(mu);
        net = n;
      }
      const authIntent& p = login.pendingAuth;
      switch (p.kind) {
        case kAuthLogin: n->SendLogin(p.username, p.password); break;
        case kAuthRegister: n->SendRegister(p.username, p.password); break;
        default: n->SendResume(p.token); break;
      }
    }
  }
  bool enter;
  std::string err;
  std::optional<std::string> lostReason;
  {
    MutexLock lock(mu);
    enter = auth.enterGame;
    err = auth.authErr;
    if (net && link.lost) lostReason = link.reason;
  }
  if (enter) {
    screen = screenGame;
  } else if (!err.empty()) {
    closeNet();
    if (login.pendingAuth.kind == kAuthResume) {
      {
        MutexLock lock(mu);
        auth.authToken.clear();
      }
      clearAuth(env);
    }
    screen = screenAuth;
  } else if (lostReason) {
    // The session ended before the server let us in (a refusal, read before the loop ends,
    // is handled above): say so on the form. The saved token stays: nothing refused it.
    closeNet();
    {
      MutexLock lock(mu);
      auth.authErr = "connection lost: " + *lostReason;
    }
    screen = screenAuth;
  } else if (in.IsPressed(Key::Escape)) {
    closeNet();
    login.connectCh.reset();  // the attempt is abandoned; a late session is closed when dropped
    screen = screenAuth;
  }
  return std::nullopt;
}

void Game::drawConnecting(engine::Image& dst) {
  const double t = menu.menuT;
  menuBackground(dst);
  const PointList panel = chamferPts(400, 250, 480, 200, 14);
  fillPoly(dst, panel, kPanelFill);
  strokePoly(dst, panel, 2, kPanelEdge);
  // Swings between 100 and 240, which stays inside a byte.
  const auto a = static_cast<uint8_t>(100 + (0.5 + 0.5 * std::sin(5 * t)) * 140);
  engine::FillCircle(dst, 428, 278, 5, {108, 231, 255, a}, true);
  // One to four dots, moving on every 0.4 units of menuT.
  const int dots = static_cast<int>(static_cast<int64_t>(2.5 * t) % 4) + 1;
  drawMenuText(dst, "ESTABLISHING PHASE LINK" + std::string(static_cast<size_t>(dots), '.'), kAmber, true, 640,
               298, 24);
  drawMenuText(dst, "relay: " + addr, kGreyText, true, 640, 334, 14);
  engine::FillRect(dst, 488, 392, 304, 12, {26, 22, 34, 255}, false);
  engine::FillRect(dst, 490, 394, 300, 8, {42, 38, 52, 255}, false);
  // The block runs from 490 towards 700; being 90 wide, its right end stops at 790, where the
  // 300-wide track ends.
  const auto p = static_cast<float>(490 + 210 * std::fmod(1.4 * t, 1.0));
  engine::FillRect(dst, p, 394, 90, 8, kAmber, true);
  engine::FillRect(dst, p - 30, 394, 30, 8, {255, 204, 102, 64}, true);
  drawMenuText(dst, "esc to abort", kDimText, true, 640, 428, 12);
}

}  // namespace vantrel::client
