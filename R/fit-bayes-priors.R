# The priors of the Bayesian fits: the defaults on the predictors'
# scales, those given in their place, and the starting values at their
# centres.

# Default priors on the unconstrained scales, for the classes the model
# has (brms's own are flat for the intercepts of all but mu, and centre
# mu's on the times): with s = 0.1, a around 0.13 (0.05 to 0.37), v
# within +-0.4, z around a/2, the non-decision range starting at 0.3 to
# 0.95 of the fastest time, eta around 0.06, sz around half its limit,
# st around 0.1 s; participants' spreads half-normal. A formula without an
# intercept (~ 0 + f) gives each level the intercept's prior; slopes keep
# brms's flat prior.
bayes_default_prior <- function(formula, data, family, stanvars) {
  have <- brms::get_prior(formula, data = data, family = family,
                          stanvars = stanvars)
  want <- data.frame(
    dpar = unname(bayes_dpars),
    intercept = c("normal(0, 2)", "normal(0.25, 0.5)", "normal(0, 0.5)",
                  "normal(1, 1)", "normal(-0.5, 1)", "normal(0, 1.5)",
                  "normal(-2.3, 1)"),
    sd = c("normal(0, 1)", rep("normal(0, 0.5)", 6L)),
    stringsAsFactors = FALSE)
  pr <- list()
  for (k in seq_len(nrow(want))) {
    d <- want$dpar[k]
    dp <- if (d == "mu") "" else d
    rows <- have[have$dpar == dp & have$coef == "" & have$group == "", ]
    if ("Intercept" %in% rows$class)
      pr[[length(pr) + 1L]] <- brms::set_prior(want$intercept[k],
                                               class = "Intercept", dpar = dp)
    else if ("b" %in% rows$class)
      # A formula without an intercept (levels of a factor): each
      # coefficient the intercept's prior.
      pr[[length(pr) + 1L]] <- brms::set_prior(want$intercept[k],
                                               class = "b", dpar = dp)
    if ("sd" %in% rows$class)
      pr[[length(pr) + 1L]] <- brms::set_prior(want$sd[k], class = "sd",
                                               dpar = dp)
  }
  if ("cor" %in% have$class)
    pr[[length(pr) + 1L]] <- brms::set_prior("lkj(2)", class = "cor")
  Reduce(`+`, pr)
}

# The default priors with those of prior (NULL or a brmsprior) in place
# of the defaults of the same class, parameter, coefficient and group.
bayes_merge_prior <- function(default, prior) {
  if (is.null(prior)) return(default)
  key <- function(p) paste(p$class, p$dpar, p$coef, p$group)
  keep <- default[!key(default) %in% key(prior), ]
  if (nrow(keep)) keep + prior else prior
}

# The centres of the intercepts on the predictors' scales: those of the
# default priors.
bayes_prior_centre <- c(Intercept = 0, Intercept_la = 0.25, Intercept_lz = 0,
                        Intercept_lter = 1, Intercept_leta = -0.5,
                        Intercept_lsz = 0, Intercept_lst = -2.3)

# Starting values: the intercepts at centre (by default the priors'),
# spread a little (and differently) per chain, the
# group-level standard deviations at 0.2 and the participants' effects at
# 0 (sdata gives their numbers); the other parameters drawn by Stan within
# init_r. R's generator is not used, so that a fit leaves the user's
# stream as it found it.
bayes_inits <- function(chains, code, sdata, centre = bayes_prior_centre) {
  # Only the intercepts the program has (none for a held parameter, or a
  # formula without an intercept).
  has <- vapply(names(centre), function(nm)
    grepl(sprintf("\\breal %s;", nm), code), NA)
  groups <- as.integer(sub("^M_", "", grep("^M_[0-9]+$", names(sdata),
                                           value = TRUE)))
  lapply(seq_len(chains), function(k) {
    out <- as.list(centre[has] + 0.2 * sin(k * seq_len(sum(has))))
    for (g in groups) {
      M <- sdata[[paste0("M_", g)]]
      N <- sdata[[paste0("N_", g)]]
      out[[paste0("sd_", g)]] <- array(rep(0.2, M))
      out[[paste0("z_", g)]] <- matrix(0, M, N)
    }
    out
  })
}
