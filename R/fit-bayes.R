# Hierarchical Bayesian fits of the diffusion model: the formula and the
# held parameters of the model, the sampler's arguments, and the fit
# (fit_ddm_bayes). The family and its Stan code, the priors, the compile
# cache and the mean response time have files of their own
# (fit-bayes-family.R, fit-bayes-priors.R, fit-bayes-cache.R,
# fit-bayes-mean.R).

# The formula of the fit: each free parameter's linear predictor from
# depends (a one-sided formula in brms's syntax, group terms included; a
# column name c stands for ~ 0 + c, one value per level), by default ~ 1.
# A held parameter is an offset: its value on the predictor's scale, or 0
# for a width held at 0 (zero flags it). The response is the column y, the
# user's column of times, named so in brms's fit.
bayes_formula <- function(depends, held, y = "rt") {
  rhs <- character(0)
  for (p in names(bayes_dpars)) {
    d <- bayes_dpars[[p]]
    rhs[[d]] <- if (p %in% names(held)) sprintf("0 + offset(ddm_off_%s)", d)
      else if (is.null(depends[[p]])) "1"
      else paste(deparse(depends[[p]][[2L]], 500L), collapse = " ")
  }
  # Each formula is evaluated where the user's was written (for functions
  # such as poly), the defaults in base R's environment.
  env <- lapply(names(bayes_dpars), function(p)
    if (inherits(depends[[p]], "formula")) environment(depends[[p]])
    else baseenv())
  names(env) <- bayes_dpars
  main <- stats::as.formula(
    paste(y, "| vint(ddm_resp) ~", rhs[["mu"]]), env = env[["mu"]])
  others <- lapply(setdiff(unname(bayes_dpars), "mu"), function(d)
    stats::as.formula(paste(d, "~", rhs[[d]]), env = env[[d]]))
  do.call(brms::bf, c(list(main), others))
}

# The entries of depends as formulas, and data with the columns they add:
# condition columns cs of parameter p as ~ 0 + ddm_cell_p, a column of
# their cells (named as fit_ddm's levels, marked by the formula's
# attribute ddm_cell, the condition columns by ddm_cols), a formula as it
# is.
bayes_depends <- function(depends, data) {
  for (p in names(depends)) {
    d <- depends[[p]]
    if (inherits(d, "formula")) next
    col <- paste0("ddm_cell_", p)
    data[[col]] <- condition_cells(data, d)
    f <- stats::as.formula(paste("~ 0 +", col), env = baseenv())
    attr(f, "ddm_cell") <- col
    attr(f, "ddm_cols") <- d
    depends[[p]] <- f
  }
  list(depends = depends, data = data)
}

# Held parameters: names of bayes_dpars, values on the predictors' scales
# (NA for a width at 0), from fit_ddm's fixed, and the contaminant share's
# predictor, held at 0 when the share is fixed (a single share is both of
# its bounds, so the map gives it whatever the predictor). Widths may be
# held at 0 or a positive value, a, v and eta at any value of theirs, z at
# "a/2" or (a held too) at a value below a, Ter (st held too) above st/2;
# a start width above 0 cannot be held, its predictor's scale depends on z.
bayes_held <- function(fixed, s, contaminant = 0) {
  if (!is.list(fixed) || (length(fixed) && (is.null(names(fixed)) ||
                                            any(!nzchar(names(fixed))))))
    stop("'fixed' must be a named list.", call. = FALSE)
  pars <- setdiff(names(bayes_dpars), "contaminant")
  bad <- setdiff(names(fixed), pars)
  if (length(bad))
    stop(sprintf("'fixed' names %s, which %s no parameter of the model (%s).",
                 paste0("'", bad, "'", collapse = ", "),
                 if (length(bad) > 1L) "are" else "is",
                 paste(pars, collapse = ", ")), call. = FALSE)
  out <- list()
  for (p in names(fixed)) {
    x <- fixed[[p]]
    if (p == "z" && identical(x, "a/2")) { out$z <- 0; next }
    if (!is.numeric(x) || length(x) != 1L || !is.finite(x))
      stop(sprintf("'fixed$%s' must be a single finite number%s.", p,
                   if (p == "z") " or \"a/2\"" else ""), call. = FALSE)
    st <- if (is.numeric(fixed$st)) fixed$st
    out[[p]] <- switch(p,
      a = if (x > 0) log(x / s),
      v = x / s,
      eta = if (x == 0) NA_real_ else if (x > 0) log(x / s),
      st = if (x == 0) NA_real_ else if (x > 0) log(x),
      sz = if (x == 0) NA_real_,
      z = if (is.numeric(fixed$a) && x > 0 && x < fixed$a)
            stats::qlogis(x / fixed$a),
      Ter = if (!is.null(st) && st >= 0 && x > st / 2) log(x - st / 2))
    if (is.null(out[[p]]))
      stop(switch(p,
        Ter = "'fixed$Ter' must lie above st/2, with 'st' held too (the predictor of Ter is log(Ter - st/2)).",
        sz = "'fixed$sz' may only be 0 in the Bayesian fit.",
        z = "'fixed$z' must be \"a/2\", or a value in (0, a) with 'a' held too.",
        sprintf("'fixed$%s' must be %s.", p,
                if (p %in% c("eta", "st")) "at least 0" else "positive")),
        call. = FALSE)
  }
  if (length(contaminant) == 1L) out$contaminant <- 0
  out
}

# A whole number of at least lo, as an integer.
bayes_whole <- function(x, name, lo) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < lo ||
      x != floor(x) || x > .Machine$integer.max)
    stop(sprintf("'%s' must be a whole number, at least %d.", name, lo),
         call. = FALSE)
  as.integer(x)
}

# Stops unless every package of pkgs can be loaded, naming what to
# install.
bayes_need <- function(pkgs) {
  for (pkg in pkgs)
    if (!requireNamespace(pkg, quietly = TRUE))
      stop(sprintf("method \"bayes\" needs the R package %s (on Debian: apt-get install r-cran-brms r-cran-rstan).",
                   pkg), call. = FALSE)
}

# The arguments of fit_ddm that method "bayes" passes to brms and Stan,
# with their defaults (brms's; control's entries are added to those of
# bayes_control); threads are velkor's per evaluation of the log density,
# cache the directory of compiled models (NULL: this session only).
# The sampler's settings unless control gives others: Stan's, but for a
# target acceptance of 0.9 instead of 0.8 (smaller steps, for a posterior
# whose curvature changes fast near the fastest times) and a first phase
# of warmup of 25 iterations instead of 75. On the unit
# metric that phase takes trajectories of 256 to 1024 steps here (the
# posterior is narrow in the participants' log a and its population
# value), two thirds of a fit's time; after it the estimated metric lets
# 30 to 60 steps do.
bayes_control <- list(adapt_delta = 0.9, adapt_init_buffer = 25L)

bayes_args <- function()
  list(prior = NULL, init = NULL, chains = 4L, iter = 2000L, warmup = NULL,
       cores = getOption("mc.cores", 1L), threads = 1L, seed = NA,
       control = list(), refresh = 0L,
       cache = bayes_cache_dir())

# Fits the diffusion model to data by brms and Stan, for fit_ddm(method =
# "bayes"), which has checked data, depends, fixed, s, the contaminant
# share and the response labels (upper); extra holds the arguments of
# bayes_args given. A contaminant share (a fixed share, or the bounds of
# a free one whose predictor depends$contaminant gives) mixes in the
# density uniform over the observed times at either response. Returns a
# list of class ddm_bayes: brmsfit, the fit; s, zero (eta, sz and st held
# at 0), held (the offsets), cb (the bounds of the contaminant share, both
# 0 without one), range_t (the range of the times), depends (as
# formulas), groups (the grouping variables of the group terms), data,
# columns (of rt and response), upper, rt and x (times and upper
# responses), formula, prior, compile_seconds, cached and sample_seconds.
fit_ddm_bayes <- function(data, depends, fixed, s, rt, response, upper,
                          contaminant = 0, extra = list()) {
  o <- bayes_args()
  o[names(extra)] <- extra
  held <- bayes_held(fixed, s, contaminant)
  if (!is.null(depends$contaminant) && length(contaminant) != 2L)
    stop("'depends$contaminant' needs a free contaminant share: give 'contaminant' as its bounds, such as c(0, 0.1).",
         call. = FALSE)
  o$chains <- bayes_whole(o$chains, "chains", 1)
  o$iter <- bayes_whole(o$iter, "iter", 2)
  if (is.null(o$warmup)) o$warmup <- floor(o$iter / 2)
  o$warmup <- bayes_whole(o$warmup, "warmup", 1)
  if (o$warmup >= o$iter)
    stop("'warmup' must be less than 'iter'.", call. = FALSE)
  o$cores <- bayes_whole(o$cores, "cores", 1)
  o$threads <- bayes_whole(o$threads, "threads", 1)
  o$refresh <- bayes_whole(o$refresh, "refresh", 0)
  seed <- o$seed
  if (!(length(seed) == 1L && (is.na(seed) || (is.numeric(seed) &&
                                               seed == floor(seed)))))
    stop("'seed' must be a single whole number or NA.", call. = FALSE)
  if (!is.list(o$control) || (length(o$control) && is.null(names(o$control))))
    stop("'control' must be a named list.", call. = FALSE)
  o$control <- utils::modifyList(bayes_control, o$control)
  if (!is.null(o$init) && !(is.list(o$init) || is.function(o$init) ||
                            identical(o$init, "random") ||
                            identical(o$init, 0) || identical(o$init, "0")))
    stop("'init' must be a list of lists (one per chain), a function, 0 or \"random\".",
         call. = FALSE)
  cache <- o$cache
  if (!is.null(cache) && (!is.character(cache) || length(cache) != 1L))
    stop("'cache' must be a directory name or NULL.", call. = FALSE)
  clash <- c(intersect(bayes_columns, names(data)),
             grep("^ddm_cell_", names(data), value = TRUE))
  if (length(clash))
    stop(sprintf("'data' has a column '%s', a name the fit uses for its own.",
                 clash[1L]), call. = FALSE)
  if (anyNA(data[[rt]]) || anyNA(data[[response]]))
    stop("method = \"bayes\" takes no censored trials: drop the trials without a time or a response.",
         call. = FALSE)
  bayes_need(c("brms", "rstan"))

  t <- data[[rt]]
  x <- response_code(data[[response]], upper, response) == 1
  # As every fit, the hierarchical one needs both responses among the
  # trials it fits together (a participant may have one: its parameters
  # come from the population's too).
  if (all(x) || !any(x))
    stop("the data hold one response only: the model cannot be fitted.",
         call. = FALSE)
  dd <- bayes_depends(depends, data)
  depends <- dd$depends
  groups <- unique(unlist(lapply(depends, formula_groups)))
  zero <- vapply(c(eta = "eta", sz = "sz", st = "st"), function(p)
    !is.null(held[[p]]) && is.na(held[[p]]), NA)
  cb <- if (length(contaminant) == 2L) as.numeric(contaminant)
        else rep(as.numeric(contaminant), 2L)
  range_t <- range(t)
  if (cb[2L] > 0 && !(diff(range_t) > 0))
    stop("a contaminant share needs times that differ: its density is uniform over their range.",
         call. = FALSE)
  # The response keeps the name of the user's column, so that brms's
  # comparisons of fits (loo_compare) see the same response.
  y <- if (identical(make.names(rt), rt)) rt else "ddm_rt"
  d <- dd$data
  d[[y]] <- t
  d$ddm_resp <- as.integer(x) + 1L
  for (p in names(held))
    d[[paste0("ddm_off_", bayes_dpars[[p]])]] <-
      if (is.na(held[[p]])) 0 else held[[p]]

  formula <- bayes_formula(depends, held, y)
  family <- bayes_family(s, zero, cb, range_t)
  stanvars <- bayes_stanvars(s, zero, cb, range_t, o$threads)
  pr <- bayes_merge_prior(bayes_default_prior(formula, d, family, stanvars),
                          bayes_user_prior(o$prior, formula, d, family,
                                           stanvars))
  # The brmsfit without a Stan fit: its data and program; the model is
  # compiled (or reused) here and sampled by rstan.
  fit <- bayes_prior_error(brms::brm(formula, data = d, family = family,
                                     prior = pr, stanvars = stanvars,
                                     empty = TRUE))
  code <- brms::stancode(fit)
  sdata <- brms::standata(fit)
  sm <- bayes_stan_model(code, cache)
  t0 <- proc.time()[["elapsed"]]
  args <- list(sm, data = sdata, chains = o$chains, iter = o$iter,
               warmup = o$warmup, cores = min(o$cores, o$chains),
               control = o$control, refresh = o$refresh,
               init = if (is.null(o$init))
                        bayes_inits(o$chains, code, sdata, min(t))
                      else o$init,
               init_r = 0.5)
  if (!is.na(seed)) args$seed <- seed
  # Stored as brms stores them: the participants' effects by group and
  # parameter (renamed below as r_id__a[...] and the like), without the
  # sampler's own forms (standardised effects z_k, Cholesky factors L_k,
  # their matrices r_k and Cor_k) and the centred intercepts.
  empty <- suppressMessages(rstan::sampling(sm, data = sdata, chains = 0))
  drop <- grep("^(Intercept(_.+)?|(z|L|r|Cor)_[0-9]+)$", empty@model_pars,
               value = TRUE)
  if (length(drop)) {
    args$pars <- drop
    args$include <- FALSE
  }
  samples <- do.call(rstan::sampling, args)
  sample_sec <- proc.time()[["elapsed"]] - t0
  fit$fit <- samples
  fit <- brms::rename_pars(fit)
  structure(list(brmsfit = fit, s = s, zero = zero, held = held, cb = cb,
                 range_t = range_t, depends = depends, groups = groups,
                 data = data, columns = c(rt = rt, response = response),
                 upper = upper, rt = t, x = x,
                 formula = formula, prior = pr,
                 compile_seconds = attr(sm, "compile_seconds"),
                 cached = attr(sm, "cached"), sample_seconds = sample_sec,
                 chains = o$chains, iter = o$iter, warmup = o$warmup,
                 nobs = length(t)),
            class = "ddm_bayes")
}
