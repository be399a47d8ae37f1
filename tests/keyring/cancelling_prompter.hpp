#pragma once
// A stand-in for the desktop's password prompter, the one gnome-keyring asks over the
// session bus (org.gnome.keyring.SystemPrompter, gcr's protocol): every prompt is answered
// as if the user pressed Cancel. It serves from a thread and a bus connection of its own,
// so the store's blocking calls on the test's thread get their answers.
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

  // The message line of each prompt cancelled so far, in order.
  std::vector<std::string> cancelled() const;

  // Called from the prompter's own thread.
  void record(std::string message);

 private:
  bool serve();
  void stop();

  mutable std::mutex guard_;
  std::vector<std::string> cancelled_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
};
