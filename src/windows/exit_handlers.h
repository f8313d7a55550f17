// The ways out of the game that bypass its own code: Ctrl+Break, closing
// the window, logoff and shutdown (on a thread Windows starts for them), a
// crash, abort() and exit(). Each puts back the console that is set up;
// Ctrl+Break and a closed window then say how to continue the game.
#pragma once

namespace console_IO {

// What the handlers put back.
class Restorable {
  public:
    // Must be safe on another thread while the game goes on.
    virtual void restore() = 0;
    // After restore(), on the handler's thread: the line a game that ends
    // early leaves last on standard error, if the game has not said it.
    virtual void leave_note() = 0;

  protected:
    ~Restorable() = default;
};

// Installs the handlers, once per process.
void arm_exit_handlers();
// The console the handlers put back from now on.
void set_restorable(Restorable* active);
// Forgets `active`, if it is the one.
void forget_restorable(Restorable* active);

}  // namespace console_IO
