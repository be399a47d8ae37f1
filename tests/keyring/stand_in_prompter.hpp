#pragma once
// A stand-in for the desktop's password prompter, the one gnome-keyring asks over the
// session bus (org.gnome.keyring.SystemPrompter, gcr's protocol): every prompt is answered
// as if the user pressed Cancel, at once or, while held, as if the user left it open until
// the test cancels it or types a password. A password travels in gcr's secret exchange,
// as from the desktop's own prompter. It serves from a thread and a bus connection of its
// own, so the store's blocking calls on the test's thread get their answers.
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GcrSecretExchange GcrSecretExchange;

class StandInPrompter {
 public:
  // Returns once the prompter owns its bus name.
  StandInPrompter();
  ~StandInPrompter();
  StandInPrompter(const StandInPrompter&) = delete;
  StandInPrompter& operator=(const StandInPrompter&) = delete;

  // The message line and the description of each prompt shown so far ("MESSAGE:
  // DESCRIPTION"), in order, held ones included.
  std::vector<std::string> shown() const;
  // Leaves the prompts shown from now on open.
  void hold();
  // Cancels the prompts left open, and those to come at once.
  void cancel_held();
  // Types the password into the prompts left open and presses Continue; those to come are
  // cancelled at once.
  void type_into_held(const std::string& password);

  // Where a shown prompt's answer goes: the keyring's callback object and the exchange of
  // its prompting, referenced.
  struct Prompt {
    GDBusConnection* bus;
    std::string caller, callback, their_exchange;
    GcrSecretExchange* exchange;
  };

  // Called from the prompter's own thread. A prompting (one callback object) begins with
  // our opening of its secret exchange, shows prompts, each answered or kept while held,
  // and stops.
  std::string begin_prompting(const std::string& callback);
  void show(std::string message, Prompt prompt);
  void stop_prompting(const std::string& callback);

 private:
  bool serve();
  void stop();
  std::vector<Prompt> take_held();

  mutable std::mutex guard_;
  std::vector<std::string> shown_;
  bool holding_ = false;
  std::vector<Prompt> held_;
  // Used on the prompter's thread only.
  std::map<std::string, GcrSecretExchange*> exchanges_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
};
