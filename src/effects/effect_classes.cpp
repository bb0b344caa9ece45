// effects/effect_classes: one line per effect class of this module.
#include "effects/effect_classes.h"

#include "demo/effect_factory.h"
#include "effects/effect_blit.h"
#include "effects/effect_conv16b_to_bb.h"
#include "effects/effect_deferred_light.h"
#include "effects/effect_deferred_mixer.h"
#include "effects/effect_dof_godray.h"
#include "effects/effect_glow.h"
#include "effects/effect_kuva.h"
#include "effects/effect_pix_particles.h"
#include "effects/effect_pix_sim.h"
#include "effects/mesh_view.h"
#include "effects/scene_effects.h"

void RegisterEffectClasses() {
  // Each effect family adds its rows here: SetEffectClass("name", EffectClassOf<EffectX>());
  SetEffectClass("camera", EffectClassOf<EffectCamera>());
  SetEffectClass("offset", EffectClassOf<EffectOffset>());
  SetEffectClass("light", EffectClassOf<EffectLight>());
  SetEffectClass("mesh", EffectClassOf<EffectMeshView>());
  SetEffectClass("robo", EffectClassOf<EffectRobo>());
  SetEffectClass("dflight", EffectClassOf<EffectDeferredLight>());
  SetEffectClass("dfmix", EffectClassOf<EffectDeferredMixer>());
  SetEffectClass("hdr", EffectClassOf<EffectConv16bToBB>());
  SetEffectClass("blit", EffectClassOf<EffectBlit>());
  SetEffectClass("glow", EffectClassOf<EffectGlow>());
  SetEffectClass("dof", EffectClassOf<EffectDof>());
  SetEffectClass("godray", EffectClassOf<EffectGodRay>());
  SetEffectClass("kuva", EffectClassOf<EffectKuva>());
  SetEffectClass("pixpart", EffectClassOf<EffectPixParticles>());
  SetEffectClass("pixsim", EffectClassOf<EffectPixSim>());
  SetEffectClass("shade", EffectClassOf<EffectShade>());
  // The scene state these effects write is reset, and their materials and shader reloaded,
  // by the timeline.
  InstallSceneHooks();
}
