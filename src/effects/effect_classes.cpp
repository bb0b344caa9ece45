// effects/effect_classes: one line per effect class of this module, with the files that hold it.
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
  // One row per class: the type name, the class and the files that hold it (a file may hold
  // several classes, and its name need not be the type's).
  SetEffectClass("camera", EffectClassOf<EffectCamera>());            // effects/scene_effects.*
  SetEffectClass("offset", EffectClassOf<EffectOffset>());            // effects/scene_effects.*
  SetEffectClass("light", EffectClassOf<EffectLight>());              // effects/scene_effects.*
  SetEffectClass("mesh", EffectClassOf<EffectMeshView>());            // effects/mesh_view.*
  SetEffectClass("robo", EffectClassOf<EffectRobo>());                // effects/mesh_view.*
  SetEffectClass("dflight", EffectClassOf<EffectDeferredLight>());    // effects/effect_deferred_light.*
  SetEffectClass("dfmix", EffectClassOf<EffectDeferredMixer>());      // effects/effect_deferred_mixer.*
  SetEffectClass("hdr", EffectClassOf<EffectConv16bToBB>());          // effects/effect_conv16b_to_bb.*
  SetEffectClass("blit", EffectClassOf<EffectBlit>());                // effects/effect_blit.*
  SetEffectClass("glow", EffectClassOf<EffectGlow>());                // effects/effect_glow.*
  SetEffectClass("dof", EffectClassOf<EffectDof>());                  // effects/effect_dof_godray.*
  SetEffectClass("godray", EffectClassOf<EffectGodRay>());            // effects/effect_dof_godray.*
  SetEffectClass("kuva", EffectClassOf<EffectKuva>());                // effects/effect_kuva.*
  SetEffectClass("pixpart", EffectClassOf<EffectPixParticles>());     // effects/effect_pix_particles.*
  SetEffectClass("pixsim", EffectClassOf<EffectPixSim>());            // effects/effect_pix_sim.*
  SetEffectClass("shade", EffectClassOf<EffectShade>());              // effects/effect_pix_sim.*
}
