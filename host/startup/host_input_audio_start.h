// Start-up and shutdown of the player's side of the host: SDL's gamepad and audio subsystems,
// the input files and gamepad binding, the audio device with its resampling ring. Main thread.
#pragma once

struct HostStartup;

// Gamepad subsystem (with the joystick hints), input.ini and keybinds.ini beside the program,
// the dead zones and the players' gamepads. Runs only when the program has a window.
void host_input_start(const HostStartup& st);
// Audio subsystem and device: a stream at audio_freq fed from the resampling ring (or the
// legacy queue). A device that does not open leaves the game silent with one line saying so.
void host_audio_start();
// Stops the device thread before the ring it reads is freed; safe without a device.
void host_audio_stop();
