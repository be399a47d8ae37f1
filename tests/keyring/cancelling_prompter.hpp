#pragma once
// A stand-in for the desktop's password prompter, the one gnome-keyring asks over the
// session bus (org.gnome.keyring.SystemPrompter, gcr's protocol): every prompt is answered
// as if the user pressed Cancel, at once or, while held, as if the user left it open until
// the test says. It serves from a thread and a bus connection of its own, so the store's
// blocking calls on the test's thread get their answers.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

class CancellingPrompter {
 public:
  // Returns once the prompter owns its bus name.
  CancellingPrompter();
  ~CancellingPrompter();
  CancellingPrompter(const CancellingPrompter&) = delete;
  CancellingPrompter& operator=(const CancellingPrompter&) = delete;

  // The message line of each prompt shown so far, in order, held ones included.
  std::vector<std::string> shown() const;
  // Leaves the prompts shown from now on open.
  void hold();
  // Cancels the prompts left open, and those to come at once.
  void cancel_held();

  // Where a shown prompt's answer goes.
  struct Prompt {
    GDBusConnection* bus;
    std::string caller, callback, exchange;
  };
  // Called from the prompter's own thread: answers the prompt, or keeps it while held.
  void show(std::string message, Prompt prompt);

 private:
  bool serve();
  void stop();

  mutable std::mutex guard_;
  std::vector<std::string> shown_;
  bool holding_ = false;
  std::vector<Prompt> held_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
};
