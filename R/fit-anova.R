# The analysis of deviance of nested fits: likelihood-ratio tests.

# Fits of the same data, ordered by their number of coefficients: each
# row tests the fit against the one above it, twice the gain in
# log-likelihood (for "g2" the drop in G^2, that of the binned data) on
# the difference of their coefficients, against chi-squared. The fits
# must come from the same trials and method; that they are nested (the
# smaller a case of the larger: parameters fixed, or equal across
# conditions) is the caller's to know.
anova.ddm_fit <- function(object, ...) {
  fits <- c(list(object), list(...))
  if (length(fits) < 2L)
    stop("anova needs at least two fits of the same data to compare.",
         call. = FALSE)
  if (!all(vapply(fits, inherits, TRUE, "ddm_fit")))
    stop("every argument must be a fit of fit_ddm() (one data set, not a fit 'by' participants).",
         call. = FALSE)
  calls <- vapply(fits, function(f) paste(deparse(f$call, width.cutoff = 500L),
                                          collapse = " "), "")
  method <- vapply(fits, `[[`, "", "method")
  if (length(unique(method)) > 1L)
    stop("the fits must use the same method (\"ml\" or \"g2\").", call. = FALSE)
  same_data <- vapply(fits[-1], function(f)
    identical(f$rt, object$rt) && identical(f$x, object$x), TRUE)
  if (!all(same_data))
    stop("the fits must be of the same trials (times and responses).",
         call. = FALSE)
  g2 <- method[1] == "g2"
  df <- vapply(fits, `[[`, 0, "df")
  o <- order(df)
  fits <- fits[o]
  df <- df[o]
  calls <- calls[o]
  ll <- vapply(fits, function(f) as.vector(f$loglik), 0)
  # -2 log-likelihood; for "g2", G^2 itself.
  dev <- if (g2) vapply(fits, `[[`, 0, "g2") else -2 * ll
  n <- object$nobs
  chisq <- c(NA, -diff(dev))
  ddf <- c(NA, diff(df))
  p <- ifelse(!is.na(ddf) & ddf > 0 & chisq >= -1e-6,
              stats::pchisq(pmax(chisq, 0), ddf, lower.tail = FALSE), NA)
  tab <- data.frame(npar = df, AIC = -2 * ll + 2 * df,
                    BIC = -2 * ll + log(n) * df, logLik = ll,
                    deviance = dev, Chisq = chisq, Df = ddf, p,
                    check.names = FALSE)
  names(tab)[names(tab) == "deviance"] <- if (g2) "G^2" else "deviance"
  names(tab)[ncol(tab)] <- "Pr(>Chisq)"
  rownames(tab) <- paste("Model", seq_along(fits))
  bad <- which(!vapply(fits, `[[`, TRUE, "converged"))
  if (length(bad))
    warning(sprintf("%s did not converge: %s.",
                    paste("Model", bad, collapse = ", "),
                    "its test may be wrong (see print() of the fit)"),
            call. = FALSE)
  worse <- which(!is.na(chisq) & chisq < -1e-6 & ddf > 0)
  if (length(worse))
    warning(sprintf("%s fits worse than the model before it with more coefficients: the fits are not nested, or the larger one stopped short of its optimum.",
                    paste("Model", worse, collapse = ", ")), call. = FALSE)
  same <- which(!is.na(ddf) & ddf == 0)
  if (length(same))
    warning(sprintf("%s has as many coefficients as the model before it: no test.",
                    paste("Model", same, collapse = ", ")), call. = FALSE)
  # A time-varying model whose collapse at 0 is a smaller model: the
  # test lies on a boundary of the parameter space.
  collapsing <- vapply(fits, function(f)
    inherits(f, "ddm_model_fit") &&
      any(grepl("^collapse", f$model$parameters$name)), TRUE)
  note <- if (any(collapsing))
    "\nThe collapse at its bound 0 is the model with constant boundaries: the test of the collapse lies on a boundary of the parameter space, where twice the gain is not chi-squared on the difference of the coefficients (nearer a mixture of chi-squared distributions on fewer degrees of freedom, and the collapse's other parameters, such as lambda and kappa, vanish from the smaller model): the p-value shown is conservative.\n"
  structure(tab,
            heading = c(sprintf("Analysis of deviance of diffusion model fits (%s)\n",
                                if (g2) "G^2 of the binned data" else "likelihood-ratio tests"),
                        paste0(paste0("Model ", seq_along(fits), ": ", calls),
                               collapse = "\n"), note),
            class = c("anova", "data.frame"))
}
