#pragma once

// The one place the game makes sound: a fixed table of sounds played by index.
class SoundManager {
  public:
    // Creates the audio system and loads the sound table.
    void Start();
    // Releases the sounds and closes the audio system.
    void Shutdown();
    // Advances the audio system once a frame.
    void Update();
    // Plays sound `index` on the music channel.
    void PlayMusic(int index);
};

extern SoundManager soundManager;
