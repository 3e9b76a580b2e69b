# Hierarchical Bayesian fits of the diffusion model: a brms model whose
# family is the diffusion model, its log density velkor's compiled routine
# (inst/include/velkor.h) called from Stan through the C++ function
# ddm_lpdf of inst/stan/ddm_lpdf.hpp. brms builds the linear predictors
# (population and group-level terms) and the Stan program; rstan compiles
# it once per model structure and samples.
#
# Each parameter has a linear predictor on an unconstrained scale, mapped
# so that every value keeps every constraint (per trial; tmin is the
# fastest time of the trials that share the trial's levels of the
# grouping variables of Ter's group terms, its participant's where Ter
# has (1 | id), s the diffusion coefficient):
#   v   = s mu                        (brms's mu)
#   a   = s exp(la)
#   z   = a plogis(lz)                0 < z < a
#   st  = exp(lst)                    seconds
#   Ter = tmin plogis(lter) + st/2    Ter - st/2 in (0, tmin)
#   eta = s exp(leta)
#   sz  = 2 min(z, a - z) plogis(lsz)
# a, v and eta are in units of s, as in the maximum-likelihood search. The
# non-decision range [Ter - st/2, Ter + st/2] is placed by its lower end,
# which the fastest time bounds; its width then needs no bound of its own.
# sz's map has a kink at z = a/2 (the limit switches from z to a - z): the
# log density is continuous there, its gradient in lz jumps.

# The linear predictors of the parameters, in the order of the family's
# distributional parameters and of ddm_lpdf's arguments.
bayes_dpars <- c(v = "mu", a = "la", z = "lz", Ter = "lter", eta = "leta",
                 sz = "lsz", st = "lst")

# Columns the fit adds to the data (response, fastest time, offsets).
bayes_columns <- c("ddm_rt", "ddm_resp", "ddm_tmin",
                   paste0("ddm_off_", bayes_dpars))

# Natural parameters from the linear predictors x (a named list of numeric
# vectors or matrices of one shape, names those of bayes_dpars), the
# fastest times tmin (recycled along x), s and zero, the flags of eta, sz
# and st held at 0. The map of ddm_lpdf.hpp.
bayes_natural <- function(x, tmin, s, zero) {
  inv <- function(u) 1 / (1 + exp(-u))
  a <- s * exp(x$la)
  z <- a * inv(x$lz)
  st <- if (zero[3L]) 0 * a else exp(x$lst)
  list(a = a, v = s * x$mu, z = z,
       Ter = tmin * inv(x$lter) + st / 2,
       eta = if (zero[1L]) 0 * a else s * exp(x$leta),
       sz = if (zero[2L]) 0 * a else 2 * pmin(z, a - z) * inv(x$lsz),
       st = st)
}

# The mean decision time of the model without drift variability, its
# start uniform on [z - h, z + h]: from Wald's identity, (a P(upper) - z)
# / v, where the mean of P(upper) = (1 - exp(-k z)) / (1 - exp(-k a)), k
# = 2 v / s^2, over the start is exact (the mean of exp(-k z) is a
# difference of exponentials), written for v > 0 (a negative drift is the
# mirror image) so that no exponential overflows; where |k| a < 1e-4,
# which cancels, the drift-free mean (z (a - z) - h^2 / 3) / s^2.
mean_decision_time_span <- function(z, h, v, a, s) {
  neg <- v < 0
  z <- ifelse(neg, a - z, z)
  v <- abs(v)
  k <- 2 * v / s^2
  hk <- h * k
  m <- ifelse(hk < 1e-5, exp(-k * z) * (1 + hk^2 / 6),
              (exp(-k * (z - h)) - exp(-k * (z + h))) / (2 * hk))
  out <- (a * (1 - m) / -expm1(-k * a) - z) / v
  small <- k * a < 1e-4
  out[small] <- ((z * (a - z) - h^2 / 3) / s^2)[small]
  out
}

# Nodes and weights of n-point Gauss-Legendre quadrature on [-1, 1], by
# the eigenvalues of the Jacobi matrix; the weights sum to 2.
gauss_legendre <- function(n) {
  k <- seq_len(n - 1L)
  off <- k / sqrt(4 * k^2 - 1)
  J <- matrix(0, n, n)
  J[cbind(k, k + 1L)] <- off
  J[cbind(k + 1L, k)] <- off
  e <- eigen(J, symmetric = TRUE)
  list(x = e$values, w = 2 * e$vectors[1L, ]^2)
}

# The mean response time of the model (both responses): Ter plus the mean
# decision time over the start (mean_decision_time_span) and the drift,
# normal with sd eta, whose mean is taken over [-9, 9] standard
# deviations by Gauss-Legendre rules of 8 nodes on equal panels. That
# mean decision time changes with the drift over about s^2 / a, so the
# panels number 6 + 6 eta a / s^2, for a relative error below 1e-7.
# st only spreads the time around Ter. Arguments are recycled; the result
# has the shape of a.
ddm_mean_rt <- function(a, v, z, Ter, eta, sz, s) {
  n <- max(length(a), length(v), length(z), length(Ter), length(eta),
           length(sz))
  a. <- rep_len(a, n); v. <- rep_len(v, n); z. <- rep_len(z, n)
  eta. <- rep_len(eta, n); h <- rep_len(sz, n) / 2
  panels <- ifelse(eta. > 0, ceiling(6 * eta. * a. / s^2) + 6, 0)
  m <- numeric(n)
  k <- panels == 0
  m[k] <- mean_decision_time_span(z.[k], h[k], v.[k], a.[k], s)
  g <- gauss_legendre(8L)
  for (P in setdiff(unique(panels), 0)) {
    k <- which(panels == P)
    edge <- seq(-9, 9, length.out = P + 1L)
    for (p in seq_len(P)) {
      x <- (edge[p] + edge[p + 1L]) / 2 + (edge[p + 1L] - edge[p]) / 2 * g$x
      w <- g$w * (edge[p + 1L] - edge[p]) / 2 * stats::dnorm(x)
      for (j in seq_along(x))
        m[k] <- m[k] + w[j] *
          mean_decision_time_span(z.[k], h[k], v.[k] + eta.[k] * x[j],
                                  a.[k], s)
    }
  }
  out <- rep_len(Ter, n) + m
  if (!is.null(dim(a))) dim(out) <- dim(a)
  out
}

# The natural parameters of trial i (all trials where i is NULL) at every
# draw of prep, brms's object of predictions: a list of vectors over the
# draws (matrices draws x trials).
bayes_prep_natural <- function(prep, i, s, zero) {
  x <- lapply(stats::setNames(bayes_dpars, bayes_dpars), function(d)
    if (is.null(i)) brms::get_dpar(prep, d) else brms::get_dpar(prep, d, i = i))
  tmin <- prep$data$vreal1
  if (is.null(i)) {
    S <- prep$ndraws
    x <- lapply(x, function(u) if (is.matrix(u)) u
                else matrix(u, S, length(tmin)))
    tmin <- matrix(tmin, nrow(x$mu), ncol(x$mu), byrow = TRUE)
  } else tmin <- tmin[i]
  bayes_natural(x, tmin, s, zero)
}

# The custom family of the fit: the seven linear predictors with identity
# links (the maps are ddm_lpdf's), the trials' responses (1 lower, 2
# upper) and fastest times through vint and vreal, s, the zero flags and
# the threads of velkor's routine as data of the Stan program. R's side:
# log_lik, the trial's log density at each draw (dddm); posterior_predict,
# a time per draw from rddm (with negative_rt = TRUE, lower responses'
# times negated, so that the matrix carries the responses too);
# posterior_epred, the mean response time over both responses.
bayes_family <- function(s, zero) {
  log_lik <- function(i, prep) {
    p <- bayes_prep_natural(prep, i, s, zero)
    dddm(prep$data$Y[i], prep$data$vint1[i], a = p$a, v = p$v, z = p$z,
         Ter = p$Ter, eta = p$eta, sz = p$sz, st = p$st, s = s, log = TRUE)
  }
  posterior_predict <- function(i, prep, ..., negative_rt = FALSE) {
    p <- bayes_prep_natural(prep, i, s, zero)
    n <- length(p$a)
    d <- rddm(n, a = p$a, v = p$v, z = p$z, Ter = p$Ter, eta = p$eta,
              sz = p$sz, st = p$st, s = s)
    if (isTRUE(negative_rt)) ifelse(d$response == "upper", d$rt, -d$rt)
    else d$rt
  }
  posterior_epred <- function(prep) {
    p <- bayes_prep_natural(prep, NULL, s, zero)
    ddm_mean_rt(p$a, p$v, p$z, p$Ter, p$eta, p$sz, s)
  }
  brms::custom_family(
    "ddm", dpars = unname(bayes_dpars), links = "identity", type = "real",
    loop = FALSE,
    vars = c("vint1", "vreal1", "ddm_s", "ddm_zero", "ddm_threads"),
    log_lik = log_lik, posterior_predict = posterior_predict,
    posterior_epred = posterior_epred)
}

# The Stan declarations: ddm_lpdf (defined in C++) and the data it takes
# besides the trials'.
bayes_stanvars <- function(s, zero, threads) {
  brms::stanvar(scode = paste(
    "real ddm_lpdf(vector y, vector mu, vector la, vector lz, vector lter,",
    "vector leta, vector lsz, vector lst, int[] resp, real[] tmin, real s,",
    "int[] zero, int threads);"), block = "functions") +
    brms::stanvar(x = s, name = "ddm_s", scode = "real<lower=0> ddm_s;",
                  block = "data") +
    brms::stanvar(x = as.integer(zero), name = "ddm_zero",
                  scode = "int ddm_zero[3];", block = "data") +
    brms::stanvar(x = as.integer(threads), name = "ddm_threads",
                  scode = "int ddm_threads;", block = "data")
}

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

# The formula of the fit: each free parameter's linear predictor from
# depends (a one-sided formula in brms's syntax, group terms included; a
# column name c stands for ~ 0 + c, one value per level), by default ~ 1.
# A held parameter is an offset: its value on the predictor's scale, or 0
# for a width held at 0 (zero flags it).
bayes_formula <- function(depends, held) {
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
    paste("ddm_rt | vint(ddm_resp) + vreal(ddm_tmin) ~", rhs[["mu"]]),
    env = env[["mu"]])
  others <- lapply(setdiff(unname(bayes_dpars), "mu"), function(d)
    stats::as.formula(paste(d, "~", rhs[[d]]), env = env[[d]]))
  do.call(brms::bf, c(list(main), others))
}

# The entries of depends as formulas, and data with the columns they add:
# condition columns cs of parameter p as ~ 0 + ddm_cell_p, a column of
# their cells (named as fit_ddm's levels, marked by the formula's
# attribute ddm_cell), a formula as it is.
bayes_depends <- function(depends, data) {
  for (p in names(depends)) {
    d <- depends[[p]]
    if (inherits(d, "formula")) next
    col <- paste0("ddm_cell_", p)
    data[[col]] <- condition_cells(data, d)
    f <- stats::as.formula(paste("~ 0 +", col), env = baseenv())
    attr(f, "ddm_cell") <- col
    depends[[p]] <- f
  }
  list(depends = depends, data = data)
}

# Held parameters: names of bayes_dpars, values on the predictors' scales
# (NA for a width at 0), from fit_ddm's fixed. Widths may be held at 0 or
# a positive value, a, v and eta at any value of theirs, z at "a/2" or (a
# held too) at a value below a; Ter and a start width above 0 cannot be
# held, since their predictors' scales depend on the fastest time or on z.
bayes_held <- function(fixed, s) {
  if (!is.list(fixed) || (length(fixed) && (is.null(names(fixed)) ||
                                            any(!nzchar(names(fixed))))))
    stop("'fixed' must be a named list.", call. = FALSE)
  bad <- setdiff(names(fixed), names(bayes_dpars))
  if (length(bad))
    stop(sprintf("'fixed' names %s, which %s no parameter of the model (%s).",
                 paste0("'", bad, "'", collapse = ", "),
                 if (length(bad) > 1L) "are" else "is",
                 paste(names(bayes_dpars), collapse = ", ")), call. = FALSE)
  out <- list()
  for (p in names(fixed)) {
    x <- fixed[[p]]
    if (p == "z" && identical(x, "a/2")) { out$z <- 0; next }
    if (!is.numeric(x) || length(x) != 1L || !is.finite(x))
      stop(sprintf("'fixed$%s' must be a single finite number%s.", p,
                   if (p == "z") " or \"a/2\"" else ""), call. = FALSE)
    out[[p]] <- switch(p,
      a = if (x > 0) log(x / s),
      v = x / s,
      eta = if (x == 0) NA_real_ else if (x > 0) log(x / s),
      st = if (x == 0) NA_real_ else if (x > 0) log(x),
      sz = if (x == 0) NA_real_,
      z = if (is.numeric(fixed$a) && x > 0 && x < fixed$a)
            stats::qlogis(x / fixed$a),
      Ter = NULL)
    if (is.null(out[[p]]))
      stop(switch(p,
        Ter = "'fixed$Ter': Ter cannot be held in the Bayesian fit (its predictor places the non-decision range below each participant's fastest time).",
        sz = "'fixed$sz' may only be 0 in the Bayesian fit.",
        z = "'fixed$z' must be \"a/2\", or a value in (0, a) with 'a' held too.",
        sprintf("'fixed$%s' must be %s.", p,
                if (p %in% c("eta", "st")) "at least 0" else "positive")),
        call. = FALSE)
  }
  out
}

# The directory of compiled models: the option velkor.stan_cache if set,
# else velkor's cache directory of the user.
bayes_cache_dir <- function() {
  d <- getOption("velkor.stan_cache")
  if (is.null(d)) d <- tools::R_user_dir("velkor", "cache")
  d
}

# Compiled models of this session, by key.
bayes_models <- new.env(parent = emptyenv())

# The compiled model of Stan program code with ddm_lpdf: from this
# session, else from the cache directory, else compiled (and saved there,
# when dir is not NULL). The key covers the program, the C++ headers it
# includes and the versions of rstan and StanHeaders. Returns the
# stanmodel with attributes compile_seconds (0 when reused) and cached
# ("session", "file" or "compiled").
bayes_stan_model <- function(code, dir) {
  hpp <- system.file("stan", "ddm_lpdf.hpp", package = "velkor")
  hdr <- system.file("include", "velkor.h", package = "velkor")
  if (!nzchar(hpp) || !nzchar(hdr))
    stop("velkor's Stan header is not installed.", call. = FALSE)
  keyfile <- tempfile(fileext = ".txt")
  on.exit(unlink(keyfile))
  writeLines(c(code, readLines(hpp), readLines(hdr),
               as.character(utils::packageVersion("rstan")),
               as.character(utils::packageVersion("StanHeaders")),
               R.version.string), keyfile)
  key <- unname(tools::md5sum(keyfile))
  mark <- function(m, sec, how) {
    attr(m, "compile_seconds") <- sec
    attr(m, "cached") <- how
    m
  }
  if (!is.null(m <- bayes_models[[key]])) return(mark(m, 0, "session"))
  file <- if (!is.null(dir)) file.path(dir, paste0("ddm-", key, ".rds"))
  if (!is.null(file) && file.exists(file)) {
    m <- tryCatch(readRDS(file), error = function(e) NULL)
    if (inherits(m, "stanmodel")) {
      bayes_models[[key]] <- m
      return(mark(m, 0, "file"))
    }
  }
  includes <- sprintf('\n#include "%s"\n#include "%s"\n', hdr, hpp)
  # Debian's BH ships no headers of its own (the system's Boost is used),
  # so rstan is pointed at them, and at RcppEigen's Eigen.
  boost <- system.file("include", package = "BH")
  if (!nzchar(boost) || !dir.exists(file.path(boost, "boost")))
    boost <- "/usr/include"
  eigen <- system.file("include", package = "RcppEigen")
  t0 <- proc.time()[["elapsed"]]
  m <- rstan::stan_model(model_code = code, model_name = "ddm",
                         allow_undefined = TRUE, includes = includes,
                         boost_lib = boost, eigen_lib = eigen,
                         auto_write = FALSE)
  sec <- proc.time()[["elapsed"]] - t0
  bayes_models[[key]] <- m
  if (!is.null(file)) {
    dir.create(dir, recursive = TRUE, showWarnings = FALSE)
    tmp <- paste0(file, ".tmp", Sys.getpid())
    saveRDS(m, tmp)
    file.rename(tmp, file)
  }
  mark(m, sec, "compiled")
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
# "bayes"), which has checked data, depends, fixed, s and the response
# labels (upper); extra holds the arguments of bayes_args given. The
# fastest time that bounds a trial's non-decision range is that of the
# trials sharing its levels of the grouping variables of Ter's group terms
# (all trials where Ter has none). Returns a list of class ddm_bayes:
# brmsfit, the fit; s, zero (eta, sz and st held at 0), held (the
# offsets), depends (as formulas), groups (Ter's grouping variables), tmin
# (per trial), rt and x (times and upper responses), formula, prior,
# compile_seconds, cached and sample_seconds.
fit_ddm_bayes <- function(data, depends, fixed, s, rt, response, upper,
                          extra = list()) {
  o <- bayes_args()
  o[names(extra)] <- extra
  held <- bayes_held(fixed, s)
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
  if (!is.null(o$prior) && !inherits(o$prior, "brmsprior"))
    stop("'prior' must be a brmsprior, such as brms::set_prior(...).",
         call. = FALSE)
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
  dd <- bayes_depends(depends, data)
  depends <- dd$depends
  groups <- if (!is.null(depends$Ter)) formula_groups(depends$Ter)
            else character(0)
  tmin <- if (length(groups))
    stats::ave(t, interaction(data[groups], drop = TRUE), FUN = min)
  else rep(min(t), length(t))

  zero <- vapply(c(eta = "eta", sz = "sz", st = "st"), function(p)
    !is.null(held[[p]]) && is.na(held[[p]]), NA)
  d <- dd$data
  d$ddm_rt <- t
  d$ddm_resp <- as.integer(x) + 1L
  d$ddm_tmin <- tmin
  for (p in names(held))
    d[[paste0("ddm_off_", bayes_dpars[[p]])]] <-
      if (is.na(held[[p]])) 0 else held[[p]]

  formula <- bayes_formula(depends, held)
  family <- bayes_family(s, zero)
  stanvars <- bayes_stanvars(s, zero, o$threads)
  pr <- bayes_merge_prior(bayes_default_prior(formula, d, family, stanvars),
                          o$prior)
  # The brmsfit without a Stan fit: its data and program; the model is
  # compiled (or reused) here and sampled by rstan.
  fit <- brms::brm(formula, data = d, family = family, prior = pr,
                   stanvars = stanvars, empty = TRUE)
  code <- brms::stancode(fit)
  sdata <- brms::standata(fit)
  sm <- bayes_stan_model(code, cache)
  t0 <- proc.time()[["elapsed"]]
  args <- list(sm, data = sdata, chains = o$chains, iter = o$iter,
               warmup = o$warmup, cores = min(o$cores, o$chains),
               control = o$control, refresh = o$refresh,
               init = if (is.null(o$init)) bayes_inits(o$chains, code, sdata)
                      else o$init,
               init_r = 0.5)
  if (!is.na(seed)) args$seed <- seed
  samples <- do.call(rstan::sampling, args)
  sample_sec <- proc.time()[["elapsed"]] - t0
  fit$fit <- samples
  fit <- brms::rename_pars(fit)
  structure(list(brmsfit = fit, s = s, zero = zero, held = held,
                 depends = depends, groups = groups,
                 tmin = fit$data$ddm_tmin, rt = t, x = x,
                 formula = formula, prior = pr,
                 compile_seconds = attr(sm, "compile_seconds"),
                 cached = attr(sm, "cached"), sample_seconds = sample_sec,
                 chains = o$chains, iter = o$iter, warmup = o$warmup,
                 nobs = length(t)),
            class = "ddm_bayes")
}

# The natural parameters of every trial at every draw of a ddm_bayes fit:
# a list of matrices draws x trials, named a, v, z, Ter, eta, sz, st.
bayes_draws <- function(object) {
  fit <- object$brmsfit
  x <- lapply(stats::setNames(bayes_dpars, bayes_dpars), function(d)
    brms::posterior_linpred(fit, dpar = d))
  bayes_natural(x, matrix(object$tmin, nrow(x$mu), ncol(x$mu), byrow = TRUE),
                object$s, object$zero)
}
