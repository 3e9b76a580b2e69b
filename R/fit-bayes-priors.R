# The priors of the Bayesian fits: the defaults on the predictors'
# scales, those given by velkor's parameter names in their place, and the
# starting values.

# Default priors on the predictors' scales (bayes_dpar_scales), for the
# classes the model has (brms's own are flat for the intercepts of all but
# mu, and centre mu's on the times): with s = 0.1, v within +-0.4, a
# around 0.13 (0.05 to 0.37), z around a/2, the shortest non-decision time
# Ter - st/2 around 0.25 s (0.08 to 0.8 s), eta around 0.06, sz around
# half its limit, st around 0.1 s, a free contaminant share around a
# quarter of its upper bound; participants' spreads half-normal. A formula
# without an intercept (~ 0 + f) gives each level the intercept's prior;
# slopes keep brms's flat prior.
bayes_prior_table <- data.frame(
  dpar = unname(bayes_dpars),
  intercept = c("normal(0, 2)", "normal(0.25, 0.5)", "normal(0, 0.5)",
                "normal(-1.4, 0.6)", "normal(-0.5, 1)", "normal(0, 1.5)",
                "normal(-2.3, 1)", "normal(-1, 1.5)"),
  centre = c(0, 0.25, 0, -1.4, -0.5, 0, -2.3, -1),
  sd = c("normal(0, 1)", rep("normal(0, 0.5)", 7L)),
  stringsAsFactors = FALSE)

bayes_default_prior <- function(formula, data, family, stanvars) {
  have <- brms::get_prior(formula, data = data, family = family,
                          stanvars = stanvars)
  want <- bayes_prior_table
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

# The parameters and the scales of their predictors, for messages.
bayes_scale_list <- function()
  paste(sprintf("%s (%s)", names(bayes_dpar_scales), bayes_dpar_scales),
        collapse = ", ")

# The priors the user gave (NULL or a brmsprior) with velkor's parameter
# names as dpar (v's "" or "v"), checked against the classes,
# coefficients and groups the model has (get_prior's table), so that an
# unknown name stops with the list of valid ones.
bayes_user_prior <- function(prior, formula, data, family, stanvars) {
  if (is.null(prior)) return(NULL)
  if (!inherits(prior, "brmsprior"))
    stop("'prior' must be a brmsprior, such as brms::set_prior(\"normal(0.3, 0.5)\", class = \"Intercept\", dpar = \"a\").",
         call. = FALSE)
  prior$dpar[prior$dpar %in% c("v", "mu")] <- ""
  have <- brms::get_prior(formula, data = data, family = family,
                          stanvars = stanvars)
  for (k in seq_len(nrow(prior))) {
    d <- prior$dpar[k]
    name <- if (d == "") "v" else d
    if (!name %in% names(bayes_dpars))
      stop(sprintf("'prior' names the parameter '%s', which the model does not have; the parameters and the scales their priors are on: %s.",
                   name, bayes_scale_list()), call. = FALSE)
    if (prior$class[k] == "cor" || prior$class[k] == "L") next
    rows <- have[have$dpar == d, ]
    ok <- any(rows$class == prior$class[k] &
                (prior$coef[k] == "" | rows$coef == prior$coef[k]) &
                (prior$group[k] == "" | rows$group == prior$group[k]))
    if (!ok) {
      cls <- unique(paste0(rows$class, ifelse(nzchar(rows$coef),
                                              paste0(" (coef ", rows$coef, ")"),
                                              ""),
                           ifelse(nzchar(rows$group),
                                  paste0(" (group ", rows$group, ")"), "")))
      stop(sprintf("'prior' sets class '%s'%s of '%s', which the model does not have%s; the parameters and the scales their priors are on: %s.",
                   prior$class[k],
                   if (nzchar(prior$coef[k])) sprintf(" coef '%s'", prior$coef[k])
                   else "", name,
                   if (length(cls)) sprintf(" ('%s' has %s)", name,
                                            paste(cls, collapse = ", "))
                   else sprintf(" ('%s' is held)", name),
                   bayes_scale_list()), call. = FALSE)
    }
  }
  prior
}

# expr (brms's building of the model) with brms's error for a prior on no
# parameter of the model turned into one that lists the valid names.
bayes_prior_error <- function(expr)
  withCallingHandlers(expr, error = function(e) {
    if (grepl("do not correspond to any model parameter", conditionMessage(e)))
      stop(sprintf("'prior' sets a prior on no parameter of the model; the parameters and the scales their priors are on: %s.",
                   bayes_scale_list()), call. = FALSE)
  })

# The default priors with those of prior (NULL or a brmsprior) in place
# of the defaults of the same class, parameter, coefficient and group.
bayes_merge_prior <- function(default, prior) {
  if (is.null(prior)) return(default)
  key <- function(p) paste(p$class, p$dpar, p$coef, p$group)
  keep <- default[!key(default) %in% key(prior), ]
  if (nrow(keep)) keep + prior else prior
}

# Starting values: the intercepts (or a formula's level coefficients) at
# the priors' centres, spread a little (and differently) per chain, Ter's
# at half the fastest time tmin (so that every trial's time lies past its
# non-decision range, which the likelihood requires), slopes at 0, the
# group-level standard deviations at 0.2 and the participants' effects at
# 0 (sdata gives their numbers); the other parameters drawn by Stan within
# init_r. R's generator is not used, so that a fit leaves the user's
# stream as it found it.
bayes_inits <- function(chains, code, sdata, tmin) {
  centre <- stats::setNames(bayes_prior_table$centre, bayes_prior_table$dpar)
  centre[["Ter"]] <- log(0.5 * tmin)
  suffix <- ifelse(names(centre) == "mu", "", paste0("_", names(centre)))
  groups <- as.integer(sub("^M_", "", grep("^M_[0-9]+$", names(sdata),
                                           value = TRUE)))
  lapply(seq_len(chains), function(k) {
    out <- list()
    for (j in seq_along(centre)) {
      sfx <- suffix[j]
      x <- centre[[j]] + 0.2 * sin(k * j)
      icpt <- paste0("Intercept", sfx)
      b <- paste0("b", sfx)
      if (grepl(sprintf("\\breal %s;", icpt), code)) {
        out[[icpt]] <- x
        nb <- sdata[[paste0("Kc", sfx)]]
        if (!is.null(nb) && nb > 0) out[[b]] <- array(rep(0, nb))
      } else if (grepl(sprintf("\\bvector\\[K%s\\] %s;", sfx, b), code)) {
        out[[b]] <- array(rep(x, sdata[[paste0("K", sfx)]]))
      }
    }
    for (g in groups) {
      M <- sdata[[paste0("M_", g)]]
      N <- sdata[[paste0("N_", g)]]
      out[[paste0("sd_", g)]] <- array(rep(0.2, M))
      out[[paste0("z_", g)]] <- matrix(0, M, N)
    }
    out
  })
}
