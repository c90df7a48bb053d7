// The volume step at the end of every frame: the two settings become the volume of every sound.
#include "assets/assets.h"
#include "kit/sound.h"

int32_t MusicVolumeValueOf(int32_t bgmVolume) { return bgmVolume * 225 / 100; }

void ApplyVolumes() {
  Volume.BgmVolumeValue = MusicVolumeValueOf(Volume.BgmVolume);
  Volume.SeVolumeValue = Volume.SeVolume * 180 / 100;
  SetSoundVolume(Volume.BgmVolumeValue, Assets.BgmTitle);
  for (int track : Assets.BgmTrack) SetSoundVolume(Volume.BgmVolumeValue, track);
  const int effects[9] = {Assets.SeSet,    Assets.SeLock,   Assets.SeCursor,
                          Assets.SeDecide, Assets.SeBigen,  Assets.SeFinish,
                          Assets.SeBanish, Assets.SeQuad,   Assets.SeVanish};
  for (int effect : effects) SetSoundVolume(Volume.SeVolumeValue, effect);
}
